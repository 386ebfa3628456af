// The grid arithmetic and state, the device tree's model, the menus and the start-up files.
#include "Vistrel/devices/device_tree_model.h"
#include "Vistrel/engine/grid_model.h"
#include "Vistrel/engine/language_marker.h"
#include "Vistrel/shell/commands.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace vistrel;

TEST(GridLayout, CellsAndMarginsAreIntegerDivisions) {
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
    for (const auto& c : cases) {
        const auto cells = gridCells(c.w, c.h, c.n);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.n));
        EXPECT_EQ(cells.front(), c.first) << c.w << "x" << c.h << " n=" << c.n;
        EXPECT_EQ(cells.back(), c.last) << c.w << "x" << c.h << " n=" << c.n;
    }
    EXPECT_TRUE(gridCells(640, 480, 10).empty());
    EXPECT_EQ(singleWindowRect(800, 600), (Rect{1, 1, 799, 599}));
    EXPECT_EQ(pictureArea(200, 150), (Rect{1, 19, 198, 130}));
    EXPECT_EQ(titleStrip(200, 150), (Rect{1, 1, 108, 18}));
    EXPECT_EQ(buttonX(200), (std::array<int, 5>{110, 128, 146, 164, 182}));
    EXPECT_EQ(gridArea(900, 700, true), (Rect{0, 0, 900, 630}));
    EXPECT_EQ(eventListArea(900, 700), (Rect{0, 633, 900, 67}));
}

TEST(GridLayout, SplitCommandsMapToCounts) {
    const std::pair<int, int> map[] = {{32781, 1},  {32782, 4},  {32783, 9},  {32784, 16},
                                       {32820, 25}, {32821, 36}, {32822, 49}, {32823, 64}};
    for (const auto& [command, split] : map) {
        EXPECT_EQ(splitOfCommand(command), split);
        EXPECT_EQ(commandOfSplit(split), command);
    }
    EXPECT_FALSE(splitOfCommand(32785));
    EXPECT_FALSE(isSplitCount(10));
}

TEST(GridModel, SelectionSurvivesLayoutsAndSingleWindowShowsOne) {
    GridModel grid;
    EXPECT_EQ(grid.split(), 4);
    ASSERT_TRUE(grid.setSplit(16));
    grid.select(10);
    ASSERT_TRUE(grid.setSplit(4));
    EXPECT_EQ(grid.selected(), 10) << "selected but hidden";
    auto places = grid.layout(800, 600);
    EXPECT_TRUE(places[3].has_value());
    EXPECT_FALSE(places[10].has_value());
    EXPECT_FALSE(grid.setSplit(10));
    EXPECT_EQ(grid.split(), 4);

    EXPECT_TRUE(grid.toggleSingleWindow(2));
    grid.setSplit(9); // changes n, the pane keeps its one window
    places = grid.layout(800, 600);
    EXPECT_EQ(places[2], (Rect{1, 1, 799, 599}));
    EXPECT_EQ(std::count_if(places.begin(), places.end(), [](const auto& p) { return p.has_value(); }), 1);
    EXPECT_FALSE(grid.toggleSingleWindow(2));
    places = grid.layout(800, 600);
    EXPECT_EQ(std::count_if(places.begin(), places.end(), [](const auto& p) { return p.has_value(); }), 9);
}

TEST(GridModel, AWindowIsShownAloneInSingleWindowModeOrInAGridOfOne) {
    GridModel grid;
    EXPECT_FALSE(grid.showsAlone(0));
    grid.toggleSingleWindow(5);
    EXPECT_TRUE(grid.showsAlone(5));
    EXPECT_FALSE(grid.showsAlone(0));
    grid.toggleSingleWindow(5);
    grid.setSplit(1);
    EXPECT_TRUE(grid.showsAlone(0));
    EXPECT_FALSE(grid.showsAlone(5)) << "open but not in the grid";
}

TEST(GridModel, SwappingTradesSlots) {
    GridModel grid;
    EXPECT_TRUE(grid.swap(2, 5));
    EXPECT_EQ(grid.windowInSlot(5), 2);
    EXPECT_EQ(grid.windowInSlot(2), 5);
    EXPECT_EQ(grid.slotOfWindow(2), 5);
    EXPECT_FALSE(grid.swap(3, 3));
    EXPECT_FALSE(grid.swap(3, 64));
}

TEST(GridModel, ADropTakesTheVisibleWindowWhoseLeftAndTopEdgesHoldThePoint) {
    const std::vector<Rect> rects = {
        {0, 0, 100, 100}, {100, 0, 100, 100}, {0, 100, 100, 100}, {0, 0, 400, 400}};
    const std::vector<bool> visible = {true, true, true, false};
    EXPECT_EQ(windowAt(rects, visible, 100, 50), 1) << "the shared edge belongs to the right neighbour";
    EXPECT_EQ(windowAt(rects, visible, 50, 100), 2) << "and to the lower one";
    EXPECT_EQ(windowAt(rects, visible, 99, 99), 0);
    EXPECT_EQ(windowAt(rects, visible, 300, 300), -1) << "a hidden window takes no drop";
}

vs::DeviceRecord record(std::uint32_t id, const char* name, int p2p = 0) {
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = id;
    platform::copyUtf8ToField(r.name, name);
    platform::copyUtf8ToField(r.user, "admin");
    r.p2p = p2p;
    return r;
}

TEST(DeviceTree, AutoOpenSkipsFailingDevicesAndRunsOnce) {
    DeviceTreeModel tree;
    for (std::uint32_t id = 1; id <= 5; ++id) {
        tree.add(record(id, ("Camera " + std::to_string(id)).c_str()));
    }
    std::vector<std::pair<std::uint32_t, int>> opened;
    const auto open = [&](DeviceTreeItem* item, int window, const vs::DeviceRecord& r) -> std::uint32_t {
        opened.emplace_back(r.id, window);
        return item->record.id == 2 ? 0 : 1000 + r.id;
    };
    tree.autoOpen(4, open);
    EXPECT_EQ(opened, (std::vector<std::pair<std::uint32_t, int>>{{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}}));
    EXPECT_EQ(tree.items()[1]->image, kImageIdle);
    EXPECT_EQ(tree.items()[4]->image, kImageShown);
    EXPECT_EQ(tree.items()[4]->connection, 1005u);
    opened.clear();
    tree.autoOpen(4, open);
    EXPECT_TRUE(opened.empty()) << "showing the window again opens nothing";
}

TEST(DeviceTree, NoticesFollowTheRecordsId) {
    DeviceTreeModel tree;
    DeviceTreeItem* gate = tree.add(record(7, "Gate", 1));
    tree.opened(gate, 55);
    std::vector<DeviceTreeItem*> closed;
    const auto close = [&](DeviceTreeItem* i) { closed.push_back(i); };
    EXPECT_EQ(tree.modify(record(7, "Gate 2"), close).size(), 1u);
    EXPECT_EQ(closed, (std::vector<DeviceTreeItem*>{gate}));
    EXPECT_EQ(gate->connection, 0u);
    EXPECT_EQ(gate->image, kImageIdle);
    EXPECT_EQ(vs::treeLabel(gate->record), "Gate 2");
    EXPECT_TRUE(tree.modify(record(8, "None"), close).empty());
    EXPECT_FALSE(tree.remove(record(8, "None"), close));
    EXPECT_TRUE(tree.remove(record(7, "Gate 2"), close));
    EXPECT_TRUE(tree.items().empty());
}

TEST(DeviceTree, UserConfirmationAndDragRules) {
    DeviceTreeModel tree;
    DeviceTreeItem* gate = tree.add(record(7, "Gate"));
    tree.userReported(gate, "admin");
    EXPECT_TRUE(gate->userConfirmed);
    tree.userReported(gate, "Admin");
    EXPECT_FALSE(gate->userConfirmed);
    EXPECT_FALSE(tree.dragAllowed(gate, 29));
    EXPECT_TRUE(tree.dragAllowed(gate, 30));
    tree.opened(gate, 9);
    EXPECT_FALSE(tree.dragAllowed(gate, 100)) << "a device already shown";
    tree.closed(gate);
    EXPECT_EQ(gate->image, kImageIdle);
    EXPECT_FALSE(tree.dragAllowed(nullptr, 100)) << "the root";
}

TEST(Menus, PreparationLeavesOutWhatTheProgramDoesNotOffer) {
    const auto system = prepareMenu(menuCommands(1));
    ASSERT_EQ(system.size(), 5u);
    EXPECT_EQ(system[0].textKey, "IDS_MENU_32810");
    EXPECT_EQ(system[3].command, 0) << "the separator stays";
    EXPECT_EQ(system[4].command, kCmdExit);
    const auto screen = prepareMenu(menuCommands(2));
    std::vector<int> commands;
    for (const auto& e : screen) {
        commands.push_back(e.command);
    }
    EXPECT_EQ(commands, (std::vector<int>{32781, 32782, 32783, 32784, 32820, 32785}));
}

TEST(StartupFiles, TheLanguageMarkerFollowsTheLanguageId) {
    const std::pair<int, const char*> cases[] = {
        {2, "var language=0;"}, {4, "var language=9;"}, {5, "var language=3;"}, {6, "var language=5;"},
        {7, "var language=4;"}, {1, "var language=7;"}, {3, "var language=7;"}, {-1, "var language=7;"}};
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(languageMarker(id), text) << id;
    }
    vs::test::TempFolder dir;
    writeLanguageMarker(dir.path(), 2);
    EXPECT_FALSE(platform::pathExists(dir.file("param/languageVer.js"))) << "no param folder: skipped";
    platform::createFolders(dir.file("param"));
    writeLanguageMarker(dir.path(), 2);
    EXPECT_EQ(vs::test::readBytes(dir.file("param/languageVer.js")), "var language=0;");
}

} // namespace
