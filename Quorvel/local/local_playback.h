// Local playback: the files of the result list played one after another with a CDXGraph into the
// video area, with the transport buttons, the progress slider (0–1000) and the time text of the
// dialog. Everything runs on the user-interface thread: the graph's events come through the
// event queue, the progress from a 100 ms timer. No widget here: the dialog shows what this holds
// and is told when it changed.
#pragma once

#include "Quorvel/local/CDXGraph.h"
#include "ombrell.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct LocalFileTable;

constexpr int kLocalProgressPeriodMs = 100;
constexpr int kLocalSliderRange = 1000; // the slider runs 0 … 1000 with a page of 10
constexpr int kLocalSliderPage = 10;

// One reading of the progress: c seconds played of d. d is 1 when the duration cannot be told
// (or is 0), c is 0 when the position cannot be told.
struct ProgressReading {
    long long position = 0; // c × 1000 / d, truncated; beyond 1000 when c passes d
    std::string text;       // "%02d:%02d:%02d/%02d:%02d:%02d" of the truncated c and d
};
ProgressReading readProgress(std::optional<double> current, std::optional<double> duration);
// Where a slider position (0 … 1000) points in the file: position × d / 1000 seconds.
double seekSeconds(int sliderPosition, std::optional<double> duration);

struct ProgressSlider {
    int position = 0; // 0 … kLocalSliderRange
    bool enabled = false;
};

class LocalPlayback {
public:
    enum class Change {
        State,    // buttons, slider or time text: show them again
        Started,  // a file began to play (the next one of the list, too): currentIndex() is it
        Finished, // the last file ended: the title goes back to its start text
        Error,    // a file did not play: errorText() says why, for the video area
    };

    // Pictures go to the surface (the video area); it must outlive this object.
    explicit LocalPlayback(x_player_surface* surface, GraphOptions options = {});
    ~LocalPlayback(); // the graph stopped and released; no change is told any more
    LocalPlayback(const LocalPlayback&) = delete;
    LocalPlayback& operator=(const LocalPlayback&) = delete;

    // The files the list's rows play, in row order. A playback goes on.
    void setFiles(std::vector<std::string> paths);
    void setFiles(const LocalFileTable& table);
    const std::vector<std::string>& files() const { return files_; }
    int currentIndex() const { return currentIndex_; }

    // Before a local search: from the first file again, the graph stopped and released.
    void beginSearch();
    // Double click on a row: Stop, then play that file (nothing plays for an index outside the
    // list).
    void startAt(int index);
    // Play: a paused graph runs on; otherwise the current file's graph is built and run.
    void play();
    void pause();
    // Back to the beginning, stopped; Play then builds the graph again.
    void stop();
    // The operator moved the slider: the graph goes on from the key frame at that point.
    void seekTo(int sliderPosition);
    // The 100 ms timer's work: the slider and the time text follow the graph; the text changes
    // only when the slider moves.
    void progress();

    const ProgressSlider& slider() const { return slider_; }
    const std::string& timeText() const { return timeText_; }
    bool playEnabled() const { return playEnabled_; }
    bool pauseEnabled() const { return pauseEnabled_; }
    bool paused() const { return paused_; }
    bool progressRunning() const { return timer_.isActive(); }
    // The text of the last failure ("<file name>: <reason>"), empty after a Play that started.
    const std::string& errorText() const { return errorText_; }
    // The current graph; none before the first Play and after the last file.
    const CDXGraph* graph() const { return graph_.get(); }

    // Told on the user-interface thread after every change.
    std::function<void(Change)> onChange;

private:
    bool buildGraph();
    void runGraph();
    void releaseGraph();
    void onGraphEvent(const GraphEvent& event);
    void endOfFile();
    void fail(const std::string& reason);
    void tell(Change change);

    x_player_surface* surface_;
    GraphOptions options_;
    QObject receiver_; // the graph's events arrive through its queue
    QTimer timer_;
    std::unique_ptr<CDXGraph> graph_; // after the receiver: released before it goes
    std::vector<std::string> files_;
    int currentIndex_ = 0;
    bool paused_ = false;
    bool playEnabled_ = false;
    bool pauseEnabled_ = false;
    ProgressSlider slider_;
    long long lastReading_ = 0; // the position of the last reading that moved the slider
    std::string timeText_ = "00:00:00/00:00:00";
    std::string errorText_;
};

} // namespace quorvel
