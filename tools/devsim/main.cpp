// devsim: virtual devices for the Vistrel / Quorvel suite, on 127.0.0.1 only.
#include "control_client.h"
#include "options.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

// Parses the command line once; help is checked before the error, so a help request prints the
// usage and exits 0 even when other options were bad.
int main(int argc, char** argv) {
    const devsim::CommandLine cl = devsim::parseCommandLine(argc, argv);
    if (cl.command == devsim::Command::Help) {
        std::fputs(devsim::usageText(), stdout);
        return 0;
    }
    // Exit code 2 means a bad command line, and 1 means a server that failed to start.
    if (!cl.error.empty()) {
        std::fprintf(stderr, "devsim: %s\n", cl.error.c_str());
        return 2;
    }
    if (cl.command == devsim::Command::Control) {
        std::string message;
        // Control mode joins the two control words with one space, sends them to the control port,
        // and exits with sendControl's code; the message goes to stdout on 0 and to stderr
        // otherwise.
        const int rc =
            devsim::sendControl(cl.controlPort, cl.controlWords[0] + " " + cl.controlWords[1], message);
        std::fprintf(rc == 0 ? stdout : stderr, "%s\n", message.c_str());
        return rc;
    }
    // Every thread started from here on leaves SIGINT and SIGTERM to waitForSignal.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The mask is set before Server starts any thread, because new threads inherit it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    devsim::Server server(cl.server);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    const auto& o = server.options();
    // Device ports are shown as a range from the first device's port to the last's.
    std::printf(
        "devsim: %zu device(s) on 127.0.0.1 ports %u..%u, discovery 127.0.0.1:%u, relay 127.0.0.1:%u%s\n",
        o.devices.size(), o.devices.front().port, o.devices.back().port, o.discoveryPort, o.relayPort,
        o.load ? ", load mode" : "");
    if (o.onvif.enabled) {
        std::printf("devsim: ONVIF on 127.0.0.1 ports %u..%u, RTSP ports %u..%u, WS-Discovery 127.0.0.1:%u\n",
                    o.devices.front().onvifPort, o.devices.back().onvifPort, o.devices.front().rtspPort,
                    o.devices.back().rtspPort, o.onvif.wsDiscoveryPort);
    }
    std::printf("devsim: ready\n");
    // The flush lets a reader on a pipe see "ready" before the blocking wait.
    std::fflush(stdout);
    server.waitForSignal();
    // Once waitForSignal returns on SIGINT or SIGTERM, the server is stopped before exiting with
    // 0.
    server.stop();
    return 0;
}
