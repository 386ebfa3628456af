#include "Quorvel/local/local_playback.h"

#include "Quorvel/local/local_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace quorvel {
namespace {

double knownOr(std::optional<double> seconds, double otherwise) {
    return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : otherwise;
}

// "hh:mm:ss" of whole seconds; hours go on past 99.
std::string clockText(double seconds) {
    const auto s = static_cast<long long>(std::min(seconds, 1.0e12));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

ProgressReading readProgress(std::optional<double> current, std::optional<double> duration) {
    const double d = knownOr(duration, 1.0);
    const double c = knownOr(current, 0.0);
    ProgressReading r;
    r.position = static_cast<long long>(std::min(std::trunc(c * 1000.0 / d), 1.0e15));
    r.text = clockText(c) + "/" + clockText(d);
    return r;
}

double seekSeconds(int sliderPosition, std::optional<double> duration) {
    return std::clamp(sliderPosition, 0, kLocalSliderRange) * knownOr(duration, 1.0) / kLocalSliderRange;
}

LocalPlayback::LocalPlayback(x_player_surface* surface, GraphOptions options)
    : surface_(surface), options_(options) {
    timer_.setInterval(kLocalProgressPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, &receiver_, [this] { progress(); });
}

LocalPlayback::~LocalPlayback() {
    onChange = nullptr;
    timer_.stop();
    releaseGraph();
}

void LocalPlayback::setFiles(std::vector<std::string> paths) {
    files_ = std::move(paths);
}

void LocalPlayback::setFiles(const LocalFileTable& table) {
    std::vector<std::string> paths;
    const int count = std::clamp(table.count, 0, kLocalFileSlots);
    for (int i = 0; i < count; ++i) {
        const LocalFileEntry& e = table.entries[i];
        paths.emplace_back(e.path, strnlen(e.path, sizeof e.path));
    }
    setFiles(std::move(paths));
}

void LocalPlayback::tell(Change change) {
    if (onChange) {
        const auto told = onChange; // the dialog may replace it meanwhile
        told(change);
    }
}

void LocalPlayback::beginSearch() {
    currentIndex_ = 0;
    if (graph_ != nullptr) {
        stop();
        releaseGraph();
    }
}

void LocalPlayback::startAt(int index) {
    stop();
    if (index >= 0 && index < static_cast<int>(files_.size())) {
        currentIndex_ = index;
        play();
    }
}

void LocalPlayback::play() {
    if (paused_ && graph_ != nullptr) {
        runGraph();
        paused_ = false;
    } else {
        paused_ = false;
        if (!buildGraph()) {
            return;
        }
        runGraph();
        tell(Change::Started);
    }
    pauseEnabled_ = true;
    slider_.enabled = true;
    playEnabled_ = false;
    tell(Change::State);
}

bool LocalPlayback::buildGraph() {
    releaseGraph();
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(files_.size())) {
        return false;
    }
    errorText_.clear();
    auto graph = std::make_unique<CDXGraph>(options_);
    if (!graph->create(files_[static_cast<std::size_t>(currentIndex_)], surface_)) {
        fail(graph->failure());
        return false;
    }
    graph_ = std::move(graph);
    return true;
}

void LocalPlayback::runGraph() {
    graph_->setNotify(&receiver_, [this](const GraphEvent& event) { onGraphEvent(event); });
    if (graph_->state() != GraphState::Running) {
        graph_->run(); // a refusal comes back as an error event
    }
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void LocalPlayback::releaseGraph() {
    if (graph_ != nullptr) {
        graph_->clearNotify();
        graph_.reset(); // its threads have ended when this returns
    }
}

void LocalPlayback::pause() {
    paused_ = true;
    pauseEnabled_ = false;
    playEnabled_ = true;
    slider_.enabled = false;
    if (graph_ != nullptr && graph_->state() != GraphState::Paused) {
        graph_->pause();
        if (!timer_.isActive()) {
            timer_.start();
        }
    }
    tell(Change::State);
}

void LocalPlayback::stop() {
    const std::optional<double> duration = graph_ != nullptr ? graph_->duration() : std::nullopt;
    paused_ = false;
    pauseEnabled_ = false;
    playEnabled_ = true;
    slider_ = ProgressSlider{};
    lastReading_ = 0;
    // The slider went back to 0, and the text with it.
    timeText_ = duration ? readProgress(0.0, duration).text : "00:00:00/00:00:00";
    if (graph_ != nullptr) {
        graph_->seek(0);
        if (graph_->state() != GraphState::Stopped) {
            graph_->stop();
        }
    }
    timer_.stop();
    tell(Change::State);
}

void LocalPlayback::seekTo(int sliderPosition) {
    if (graph_ == nullptr) {
        return;
    }
    slider_.position = std::clamp(sliderPosition, 0, kLocalSliderRange);
    lastReading_ = slider_.position;
    graph_->seek(seekSeconds(slider_.position, graph_->duration()));
}

void LocalPlayback::progress() {
    if (graph_ == nullptr) {
        return;
    }
    ProgressReading reading = readProgress(graph_->position(), graph_->duration());
    if (reading.position == lastReading_) {
        return;
    }
    lastReading_ = reading.position;
    slider_.position = static_cast<int>(std::clamp<long long>(reading.position, 0, kLocalSliderRange));
    timeText_ = std::move(reading.text);
    tell(Change::State);
}

void LocalPlayback::onGraphEvent(const GraphEvent& event) {
    if (event.kind == GraphEvent::Complete) {
        endOfFile();
    } else {
        fail(event.text);
    }
}

void LocalPlayback::endOfFile() {
    ++currentIndex_;
    if (currentIndex_ > 0 && currentIndex_ < static_cast<int>(files_.size())) {
        paused_ = false; // (paused while the end was on its way: the next file is built anew)
        play();
        return;
    }
    currentIndex_ = 0;
    stop();
    releaseGraph();
    tell(Change::Finished);
}

void LocalPlayback::fail(const std::string& reason) {
    const std::string name = currentIndex_ >= 0 && currentIndex_ < static_cast<int>(files_.size())
                                 ? fileName(files_[static_cast<std::size_t>(currentIndex_)])
                                 : std::string();
    stop();
    errorText_ = name.empty() ? reason : name + ": " + reason;
    tell(Change::Error);
}

} // namespace quorvel
