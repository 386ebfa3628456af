// The grid arithmetic and state, the device tree's model, the menus and the start-up files.
#include "Vistrel/devices/device_tree_model.h"
#include "Vistrel/engine/alarm_log.h"
#include "Vistrel/engine/event_list.h"
#include "Vistrel/engine/grid_model.h"
#include "Vistrel/engine/language_marker.h"
#include "Vistrel/shell/commands.h"
#include "Vistrel/shell/window_place.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace vistrel;

// Each case is a square split laid out in a window; the cell side is the integer quotient and the
// remainder is split into margins. For 647 wide with n=16 the grid is 4 across, 647/4=161, and
// (647-4*161)/2=1, so the first cell starts at x=1. For 488 high with n=49, 488/7=69 and
// (488-483)/2=2, so the rows start at y=2.
TEST(GridLayout, CellsAndMarginsAreIntegerDivisions) {
    // One case: window width and height, cell count, and the expected first (top-left) and last
    // (bottom-right) cells.
    const struct {
        int w, h, n;
        Rect first;
        Rect last;
    } cases[] = {
        {641, 480, 4, {0, 0, 320, 240}, {320, 240, 320, 240}},
        {647, 480, 16, {1, 0, 161, 120}, {1 + 3 * 161, 360, 161, 120}},
        {700, 488, 49, {0 + (700 - 7 * 100) / 2, 2, 100, 69}, {6 * 100, 2 + 6 * 69, 100, 69}},
        {1000, 800, 1, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
        {800, 640, 64, {0, 0, 100, 80}, {700, 560, 100, 80}},
    };
    // The first and last cells pin both margins and the cell size; the message names the case that
    // failed.
    for (const auto& c : cases) {
        const auto cells = gridCells(c.w, c.h, c.n);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.n));
        EXPECT_EQ(cells.front(), c.first) << c.w << "x" << c.h << " n=" << c.n;
        EXPECT_EQ(cells.back(), c.last) << c.w << "x" << c.h << " n=" << c.n;
    }
    // 10 is not a split count, so no cells come back rather than a partial grid.
    EXPECT_TRUE(gridCells(640, 480, 10).empty());
    // A lone window is inset by one pixel at the top and left and loses one pixel of width and
    // height.
    EXPECT_EQ(singleWindowRect(800, 600), (Rect{1, 1, 799, 599}));
    // The picture sits under an 18-pixel title strip inside a one-pixel border: 150-19-1 leaves
    // 130 rows.
    EXPECT_EQ(pictureArea(200, 150), (Rect{1, 19, 198, 130}));
    // The title strip ends at x=109, just before the first of the five buttons.
    EXPECT_EQ(titleStrip(200, 150), (Rect{1, 1, 108, 18}));
    // The five title buttons are 18 pixels apart, the last at 182, ending on the 200-pixel right
    // edge.
    EXPECT_EQ(buttonX(200), (std::array<int, 5>{110, 128, 146, 164, 182}));
    // With the event pane shown, the grid loses the pane's height plus a 3-pixel gap.
    EXPECT_EQ(gridArea(900, 700, true), (Rect{0, 0, 900, 700 - kEventPaneHeight - 3}));
    // The event list takes the full width along the bottom of the window.
    EXPECT_EQ(eventListArea(900, 700), (Rect{0, 700 - kEventPaneHeight, 900, kEventPaneHeight}));
}

// Split commands and split counts map both ways; the ids jump from 32784 to 32820 between 16 and
// 25 windows.
TEST(GridLayout, SplitCommandsMapToCounts) {
    // The eight split commands and the counts they choose.
    const std::pair<int, int> map[] = {{32781, 1},  {32782, 4},  {32783, 9},  {32784, 16},
                                       {32820, 25}, {32821, 36}, {32822, 49}, {32823, 64}};
    for (const auto& [command, split] : map) {
        EXPECT_EQ(splitOfCommand(command), split);
        EXPECT_EQ(commandOfSplit(split), command);
    }
    // 32785 is a command but not a split; the empty result tests false.
    EXPECT_FALSE(splitOfCommand(32785));
    // Only the eight counts 1, 4, 9 up to 64 are split counts.
    EXPECT_FALSE(isSplitCount(10));
}

// A selection survives a smaller split, and single-window mode shows one window whatever the
// split.
TEST(GridModel, SelectionSurvivesLayoutsAndSingleWindowShowsOne) {
    GridModel grid;
    // A new grid starts at four windows.
    EXPECT_EQ(grid.split(), 4);
    ASSERT_TRUE(grid.setSplit(16));
    grid.select(10);
    ASSERT_TRUE(grid.setSplit(4));
    // Window 10 stays selected at split 4 even though it has no place there.
    EXPECT_EQ(grid.selected(), 10) << "selected but hidden";
    auto places = grid.layout(800, 600);
    EXPECT_TRUE(places[3].has_value());
    // layout returns an optional place per window; windows beyond the split get none.
    EXPECT_FALSE(places[10].has_value());
    // An invalid count is refused and the current split is kept.
    EXPECT_FALSE(grid.setSplit(10));
    EXPECT_EQ(grid.split(), 4);

    // The return value is the new single-window state: true on entering, false on leaving.
    EXPECT_TRUE(grid.toggleSingleWindow(2));
    grid.setSplit(9); // changes n, the pane keeps its one window
    places = grid.layout(800, 600);
    EXPECT_EQ(places[2], (Rect{1, 1, 799, 599}));
    // Only window 2 has a place while it is shown alone.
    EXPECT_EQ(std::count_if(places.begin(), places.end(), [](const auto& p) { return p.has_value(); }), 1);
    EXPECT_FALSE(grid.toggleSingleWindow(2));
    places = grid.layout(800, 600);
    // Leaving single-window mode shows the split set while alone, 9 windows.
    EXPECT_EQ(std::count_if(places.begin(), places.end(), [](const auto& p) { return p.has_value(); }), 9);
}

// A window shows alone either in single-window mode or as the only window of a split of one.
TEST(GridModel, AWindowIsShownAloneInSingleWindowModeOrInAGridOfOne) {
    GridModel grid;
    // The default split of four shows no window alone.
    EXPECT_FALSE(grid.showsAlone(0));
    grid.toggleSingleWindow(5);
    EXPECT_TRUE(grid.showsAlone(5));
    EXPECT_FALSE(grid.showsAlone(0));
    grid.toggleSingleWindow(5);
    // After single-window mode is left, a split of one shows window 0 alone.
    grid.setSplit(1);
    EXPECT_TRUE(grid.showsAlone(0));
    EXPECT_FALSE(grid.showsAlone(5)) << "open but not in the grid";
}

// Swapping trades the windows in two slots, and the slot lookup follows the trade.
TEST(GridModel, SwappingTradesSlots) {
    GridModel grid;
    EXPECT_TRUE(grid.swap(2, 5));
    EXPECT_EQ(grid.windowInSlot(5), 2);
    EXPECT_EQ(grid.windowInSlot(2), 5);
    EXPECT_EQ(grid.slotOfWindow(2), 5);
    // A swap of a slot with itself is refused, and so is slot 64, one past the last of 64 slots.
    EXPECT_FALSE(grid.swap(3, 3));
    EXPECT_FALSE(grid.swap(3, 64));
}

// Hit testing treats each rectangle as half-open: its left and top edges belong to it, and its
// right and bottom edges to its neighbours.
TEST(GridModel, ADropTakesTheVisibleWindowWhoseLeftAndTopEdgesHoldThePoint) {
    const std::vector<Rect> rects = {
        {0, 0, 100, 100}, {100, 0, 100, 100}, {0, 100, 100, 100}, {0, 0, 400, 400}};
    const std::vector<bool> visible = {true, true, true, false};
    // x=100 is the first cell's right edge and the second cell's left edge, so the second cell
    // takes it.
    EXPECT_EQ(windowAt(rects, visible, 100, 50), 1) << "the shared edge belongs to the right neighbour";
    EXPECT_EQ(windowAt(rects, visible, 50, 100), 2) << "and to the lower one";
    EXPECT_EQ(windowAt(rects, visible, 99, 99), 0);
    // Only the hidden 400x400 window covers (300,300), so the drop finds no window.
    EXPECT_EQ(windowAt(rects, visible, 300, 300), -1) << "a hidden window takes no drop";
}

// Test helper: a zeroed device record with the given id, name and P2P flag, and user "admin".
vs::DeviceRecord record(std::uint32_t id, const char* name, int p2p = 0) {
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = id;
    platform::copyUtf8ToField(r.name, name);
    platform::copyUtf8ToField(r.user, "admin");
    r.p2p = p2p;
    return r;
}

// The opener returns 0 for device 2 as a failure, so device 3 takes window 1 in its place; five
// devices are tried and four windows filled.
TEST(DeviceTree, AutoOpenSkipsFailingDevicesAndRunsOnce) {
    DeviceTreeModel tree;
    for (std::uint32_t id = 1; id <= 5; ++id) {
        tree.add(record(id, ("Camera " + std::to_string(id)).c_str()));
    }
    std::vector<std::pair<std::uint32_t, int>> opened;
    // The returned value becomes the item's connection, so device 5 gets 1005.
    const auto open = [&](DeviceTreeItem* item, int window, const vs::DeviceRecord& r) -> std::uint32_t {
        opened.emplace_back(r.id, window);
        return item->record.id == 2 ? 0 : 1000 + r.id;
    };
    tree.autoOpen(4, open);
    EXPECT_EQ(opened, (std::vector<std::pair<std::uint32_t, int>>{{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}}));
    // The device whose open failed is left idle.
    EXPECT_EQ(tree.items()[1]->image(), kImageIdle);
    EXPECT_EQ(tree.items()[4]->image(), kImageConnecting) << "shown, and connecting until the device answers";
    EXPECT_EQ(tree.items()[4]->connection, 1005u);
    opened.clear();
    // A second autoOpen calls the opener for no device.
    tree.autoOpen(4, open);
    EXPECT_TRUE(opened.empty()) << "showing the window again opens nothing";
}

// A modify or remove is matched to a tree entry by record id only; the name may change.
TEST(DeviceTree, NoticesFollowTheRecordsId) {
    DeviceTreeModel tree;
    DeviceTreeItem* gate = tree.add(record(7, "Gate", 1));
    tree.opened(gate, 55);
    std::vector<DeviceTreeItem*> closed;
    const auto close = [&](DeviceTreeItem* i) { closed.push_back(i); };
    // Modifying a shown device closes it through the callback, clears its connection and returns
    // it as the one changed entry.
    EXPECT_EQ(tree.modify(record(7, "Gate 2"), close).size(), 1u);
    EXPECT_EQ(closed, (std::vector<DeviceTreeItem*>{gate}));
    EXPECT_EQ(gate->connection, 0u);
    EXPECT_EQ(gate->image(), kImageIdle);
    EXPECT_EQ(vs::treeLabel(gate->record), "Gate 2");
    // An unknown id changes nothing, and removing it reports false.
    EXPECT_TRUE(tree.modify(record(8, "None"), close).empty());
    EXPECT_FALSE(tree.remove(record(8, "None"), close));
    EXPECT_TRUE(tree.remove(record(7, "Gate 2"), close));
    EXPECT_TRUE(tree.items().empty());
}

// The user name the device reports is compared case by case with the record's, and it sets or
// clears the confirmation each time.
TEST(DeviceTree, UserConfirmationAndDragRules) {
    DeviceTreeModel tree;
    DeviceTreeItem* gate = tree.add(record(7, "Gate"));
    tree.userReported(gate, "admin");
    EXPECT_TRUE(gate->userConfirmed);
    // "Admin" differs from the stored "admin" only in case and still clears the confirmation.
    tree.userReported(gate, "Admin");
    EXPECT_FALSE(gate->userConfirmed);
    // For an idle device the second argument must reach 30: 29 is refused and 30 allowed.
    EXPECT_FALSE(tree.dragAllowed(gate, 29));
    EXPECT_TRUE(tree.dragAllowed(gate, 30));
    tree.opened(gate, 9);
    EXPECT_FALSE(tree.dragAllowed(gate, 100)) << "a device already shown";
    tree.closed(gate);
    EXPECT_EQ(gate->image(), kImageIdle);
    // A null item, the root, can never be dragged.
    EXPECT_FALSE(tree.dragAllowed(nullptr, 100)) << "the root";
}

// What the tree says of a shown device, event by event: a failure keeps its name through the
// library's retries until a connection succeeds.
TEST(DeviceTree, TheConnectionsStateFollowsItsEvents) {
    using L = vs::LinkState;
    // One transition: the state before, the event code, and the expected state after.
    const struct {
        L from;
        int code;
        L to;
    } cases[] = {
        {L::Connecting, 100, L::Online},
        {L::Online, 0, L::Connecting},
        {L::Connecting, 1, L::Refused},
        {L::Refused, 0, L::Refused},
        {L::Connecting, 7, L::Refused},
        {L::Connecting, 8, L::Refused},
        {L::Connecting, 2, L::Refused},
        {L::Connecting, 5, L::Refused},
        {L::Connecting, 101, L::Unreachable},
        {L::Unreachable, 0, L::Unreachable},
        {L::Online, 9, L::Unreachable},
        {L::Refused, 101, L::Unreachable},
        {L::Unreachable, 100, L::Online},
        {L::Online, 32, L::Online},
        {L::Online, 4, L::Online},
        {L::Online, 3, L::Online},
    };
    // Code 100 brings Online from any state; code 0 returns Online to Connecting but leaves
    // Refused and Unreachable as they are; codes 32, 4 and 3 leave Online alone.
    for (const auto& c : cases) {
        EXPECT_EQ(vs::nextLinkState(c.from, c.code), c.to) << static_cast<int>(c.from) << " + " << c.code;
    }
    // Each link state has its own tree picture.
    DeviceTreeItem item;
    const std::pair<L, int> pictures[] = {{L::Idle, kImageIdle},
                                          {L::Connecting, kImageConnecting},
                                          {L::Online, kImageShown},
                                          {L::Refused, kImageRefused},
                                          {L::Unreachable, kImageUnreachable}};
    for (const auto& [state, picture] : pictures) {
        item.state = state;
        EXPECT_EQ(item.image(), picture);
    }
    // The alarm flag wins over the Online state last set.
    item.alarm = true;
    EXPECT_EQ(item.image(), kImageAlarm) << "an alarm shows over any state";
}

// The event list keeps the newest rows, folds the lines of one failing connection into its row
// (which comes to the top with each), and counts the alarms still to acknowledge.
TEST(EventList, FoldsRepeatsKeepsTheNewestAndCountsAlarms) {
    // The listener records only the calls made after a change, as "kind:index".
    EventList list;
    std::vector<std::string> changes;
    // The listener is called with before=true and then false around each change.
    list.setListener([&](EventList::Change c, std::size_t i, bool before) {
        if (!before) {
            changes.push_back(std::to_string(static_cast<int>(c)) + ":" + std::to_string(i));
        }
    });
    // Row helper: the seconds of the time come from the id's last digit, so device 1's rows read
    // 10:00:01.
    const auto row = [](const char* text, std::uint32_t id, bool alarm = false) {
        EventRow r;
        r.time = "2026-12-14 10:00:0" + std::to_string(id % 10);
        r.device = "D" + std::to_string(id);
        r.text = text;
        r.deviceId = id;
        r.alarm = alarm;
        return r;
    };
    // A row added with a key, 11 here, can later be folded by another row with that key; a new row
    // returns true.
    EXPECT_TRUE(list.add(row("connecting !", 1), 11));
    EXPECT_TRUE(list.add(row("Motion detected", 2, true)));
    // A second row with key 11 folds into the first one, so add returns false and the count stays
    // 2.
    EXPECT_FALSE(list.add(row("device is offline!", 1, true), 11)) << "folded";
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(0).text, "device is offline!") << "the folded row comes to the top";
    EXPECT_EQ(list.at(0).repeats, 2);
    // The folded row takes the newest text and alarm flag and keeps the time its first line had.
    EXPECT_EQ(list.at(0).firstTime, "2026-12-14 10:00:01");
    // The line is the time, the device, "---> " and the text, then the given format filled with
    // the repeat count and the first time.
    EXPECT_EQ(list.at(0).line("(%d times since %s)"),
              "2026-12-14 10:00:01 D1---> device is offline! (2 times since 2026-12-14 10:00:01)");
    // Folding shows as a kind-1 change at the row's old index 1, then a kind-0 change at the top,
    // as a new row does.
    EXPECT_EQ(changes, (std::vector<std::string>{"0:0", "0:0", "1:1", "0:0"}));
    // Both rows are alarms now: the folded row took the alarm flag of its newest line.
    EXPECT_EQ(list.unacknowledged(), 2u);
    // Acknowledging by device id 2 marks only that device's row, now at index 1; nullopt then
    // marks every row.
    list.acknowledge(2);
    EXPECT_EQ(list.unacknowledged(), 1u);
    EXPECT_TRUE(list.at(1).acknowledged);
    list.acknowledge(std::nullopt);
    EXPECT_EQ(list.unacknowledged(), 0u);

    list.clear();
    // Five rows past kMaxRows: the five oldest go and the newest stays on top.
    for (std::size_t i = 0; i < EventList::kMaxRows + 5; ++i) {
        list.add(row("line", static_cast<std::uint32_t>(i), true));
    }
    EXPECT_EQ(list.size(), EventList::kMaxRows) << "the oldest rows go, never all of them";
    EXPECT_EQ(list.at(0).deviceId, EventList::kMaxRows + 4);
    EXPECT_EQ(list.unacknowledged(), EventList::kMaxRows);
}

// Where a device goes when it is opened without a drop, and the room "open all" makes.
TEST(GridPlacement, TheSelectedFreeWindowFirstThenTheFirstFreeAndTheGridGrows) {
    // slotForOpen prefers the selected window when it is free and inside the split, then the
    // lowest free slot, and gives -1 when the split has none.
    GridModel grid;
    std::set<int> busy;
    const auto isBusy = [&](int slot) { return busy.count(slot) != 0; };
    grid.select(2);
    EXPECT_EQ(grid.slotForOpen(isBusy), 2) << "the selected window, free";
    busy = {2, 0};
    EXPECT_EQ(grid.slotForOpen(isBusy), 1) << "the first free window of the split";
    busy = {0, 1, 2, 3};
    EXPECT_EQ(grid.slotForOpen(isBusy), -1) << "every window shown has a device";
    grid.select(10);
    busy = {0};
    // Window 10 lies outside the four shown, so the lowest free slot, 1, is chosen.
    EXPECT_EQ(grid.slotForOpen(isBusy), 1) << "a selection outside the grid shown is passed over";
    int split = 0;
    grid.select(2);
    busy = {0, 2};
    // roomFor lists the free slots for a given count and writes the split needed to hold them.
    EXPECT_EQ(grid.roomFor(2, isBusy, &split), (std::vector<int>{1, 3}));
    EXPECT_EQ(split, 4);
    // Split 4 has only slots 1 and 3 free; split 9 adds 4 to 8, so five devices get 1, 3, 4, 5, 6
    // and the split becomes 9.
    EXPECT_EQ(grid.roomFor(5, isBusy, &split), (std::vector<int>{1, 3, 4, 5, 6}));
    EXPECT_EQ(split, 9) << "the smallest grid that takes them";
    // 100 devices are capped at split 64: 64 slots less the two busy ones gives 62.
    EXPECT_EQ(grid.roomFor(100, isBusy, &split).size(), 62u);
    EXPECT_EQ(split, 64) << "at most 64 windows";
}

// The alarm log read back: a day's lines, a device's, newest first, and whatever else the file
// holds passed over.
TEST(AlarmLog, LinesOfADayAndADeviceNewestFirst) {
    // The log mixes valid lines, a line that is not a log line, one too long, and a last line
    // without CRLF.
    vs::test::TempFolder dir;
    const std::string path = dir.file("alarm.log");
    std::string log = "2026-12-13 23:59:59 Gate(10.0.0.5 : 81)---> Motion detected\r\n"
                      "2026-12-14 08:00:00 Yard(onvif://10.0.0.9 : 80)---> device is offline!\r\n"
                      "not a line of the log\r\n"
                      "2026-12-14 09:00:00 Gate(10.0.0.5 : 81)---> " +
                      std::string(5000, 'x') + "\r\n" + // longer than a line of the log can be
                      "2026-12-14 10:00:00 gate(10.0.0.5 : 81)---> video loss !\r\n"
                      "2026-12-14 11:00:00 Yard(onvif://10.0.0.9 : 80)---> Motion detected"; // no line end
    vs::test::writeBytes(path, log);
    // substr(11) drops "YYYY-MM-DD " and keeps the time, which is enough to tell the rows apart.
    const auto times = [](const AlarmLogResult& r) {
        std::vector<std::string> out;
        for (const auto& l : r.rows) {
            out.push_back(l.time.substr(11));
        }
        return out;
    };
    // One search: day and device filters and a row limit, then the expected times, newest first,
    // and the number of lines matched.
    const struct {
        AlarmLogQuery query;
        std::vector<std::string> times;
        std::size_t matched;
    } cases[] = {
        {{"2026-12-14", "", 100}, {"11:00:00", "10:00:00", "08:00:00"}, 3},
        {{"", "GATE", 100}, {"10:00:00", "23:59:59"}, 2},
        {{"2026-12-14", "onvif://", 100}, {"11:00:00", "08:00:00"}, 2},
        {{"", "", 2}, {"11:00:00", "10:00:00"}, 4},
        {{"2026-12-15", "", 100}, {}, 0},
    };
    // The device filter ignores case ("GATE" finds "Gate" and "gate") and matches inside the
    // address; matched counts every hit, past the limit of 2, so it reads 4.
    for (const auto& c : cases) {
        const AlarmLogResult r = searchAlarmLog(path, c.query);
        EXPECT_EQ(times(r), c.times) << c.query.day << " " << c.query.device;
        EXPECT_EQ(r.matched, c.matched);
    }
    // The device field keeps its address in parentheses; the text is what follows "---> ".
    const auto first = searchAlarmLog(path, {"2026-12-14", "Yard", 1}).rows.at(0);
    EXPECT_EQ(first.device, "Yard(onvif://10.0.0.9 : 80)");
    EXPECT_EQ(first.text, "Motion detected");
    // A time with a non-digit hour is not a log line.
    EXPECT_FALSE(parseAlarmLine("2026-12-14 1x:00:00 Gate---> a"));
    // A missing file or a folder at the path is reported as unreadable.
    EXPECT_FALSE(searchAlarmLog(dir.file("none.log"), {}).readable);
    EXPECT_FALSE(searchAlarmLog(dir.path(), {}).readable) << "a folder in its place";
    // A cancellation set before the search starts gives no rows.
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(searchAlarmLog(path, {}, &cancelled).rows.empty()) << "called off";
}

// The main window comes back where it was, unless no screen shows that place any more.
TEST(WindowPlace, KeptBetweenRunsAndCheckedAgainstTheScreens) {
    // The window's place is saved to an ini file, then checked against the screens at start-up.
    vs::test::TempFolder dir;
    const std::string path = dir.file("window.ini");
    // With no file yet, no place is loaded.
    EXPECT_FALSE(loadWindowPlace(path)) << "a first start";
    ASSERT_TRUE(saveWindowPlace(path, {QRect(100, 50, 1200, 900), false}));
    const auto kept = loadWindowPlace(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->normal, QRect(100, 50, 1200, 900));
    EXPECT_FALSE(kept->maximised);
    // The second screen starts at x=1920, so x=2000 lies on it.
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // The smallest size the window may have; a kept place below it is not used.
    const QSize min(960, 800);
    EXPECT_EQ(startPlace(kept, screens, min).normal, kept->normal);
    EXPECT_FALSE(startPlace(kept, screens, min).maximised);
    const struct {
        QRect place;
        bool keptThere;
    } cases[] = {
        {QRect(2000, 10, 1000, 900), true},   // on the second screen
        {QRect(5000, 10, 1000, 900), false},  // a screen that is gone
        {QRect(100, -200, 1000, 900), false}, // its title above every screen
        {QRect(100, 50, 500, 400), false},    // smaller than the window can be
        {QRect(0, 0, 4000, 3000), false},     // larger than any screen
    };
    for (const auto& c : cases) {
        const WindowPlace start = startPlace(WindowPlace{c.place, false}, screens, min);
        EXPECT_EQ(start.normal == c.place && !start.maximised, c.keptThere)
            << c.place.x() << "," << c.place.y();
    }
    // With no kept place, the window starts maximised with its normal rectangle inside the first
    // screen.
    const WindowPlace first = startPlace(std::nullopt, screens, min);
    EXPECT_TRUE(first.maximised) << "a first start fills the screen";
    EXPECT_TRUE(screens[0].contains(first.normal));
    // A non-numeric coordinate makes the whole file count as no place.
    vs::test::writeBytes(path, "[MainWindow]\nX=1\nY=abc\nWIDTH=9\nHEIGHT=9\nMAXIMISED=0\n");
    EXPECT_FALSE(loadWindowPlace(path)) << "a place that is not one";
}

// Preparing a menu keeps separators (command 0) and drops entries the program does not offer.
TEST(Menus, PreparationLeavesOutWhatTheProgramDoesNotOffer) {
    const auto system = prepareMenu(menuCommands(1));
    ASSERT_EQ(system.size(), 5u);
    // Entries carry a text key made from the menu command's id.
    EXPECT_EQ(system[0].textKey, "IDS_MENU_32810");
    EXPECT_EQ(system[3].command, 0) << "the separator stays";
    EXPECT_EQ(system[4].command, kCmdExit);
    // The screen menu keeps the split commands from 1 to 25 windows and 32785, and none of 32821
    // to 32823.
    const auto screen = prepareMenu(menuCommands(2));
    std::vector<int> commands;
    for (const auto& e : screen) {
        commands.push_back(e.command);
    }
    EXPECT_EQ(commands, (std::vector<int>{32781, 32782, 32783, 32784, 32820, 32785}));
}

// Each language id gives one script line; ids with no entry, 1, 3 and -1, all give the same
// default.
TEST(StartupFiles, TheLanguageMarkerFollowsTheLanguageId) {
    const std::pair<int, const char*> cases[] = {
        {2, "var language=0;"}, {4, "var language=9;"}, {5, "var language=3;"}, {6, "var language=5;"},
        {7, "var language=4;"}, {1, "var language=7;"}, {3, "var language=7;"}, {-1, "var language=7;"}};
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(languageMarker(id), text) << id;
    }
    vs::test::TempFolder dir;
    // With no param folder, writing the marker is skipped rather than creating the folder.
    writeLanguageMarker(dir.path(), 2);
    EXPECT_FALSE(platform::pathExists(dir.file("param/languageVer.js"))) << "no param folder: skipped";
    platform::createFolders(dir.file("param"));
    writeLanguageMarker(dir.path(), 2);
    // The file holds exactly the marker line, with no line end.
    EXPECT_EQ(vs::test::readBytes(dir.file("param/languageVer.js")), "var language=0;");
}

} // namespace
