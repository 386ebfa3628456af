// Quorvel, the playback program: search, play and download the recordings stored on a device.
#include "Quorvel/CQuorvelApp.h"

int main(int argc, char** argv) {
    quorvel::CQuorvelApp app;
    return app.run(argc, argv);
}
