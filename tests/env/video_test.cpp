// SPDX-License-Identifier: MIT
// The video adapter as the BIOS reports it, the cursor shape for each cell height, and the text
// page saved and put back, on the test machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "env/multitasker.h"
#include "env/video.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

struct Adapter {
    const char* name;
    bool ega_or_better;
    bool colour_mode;
    std::uint8_t equipment_video_bits;
    std::uint16_t font_height;
};

void set_adapter(const Adapter& a) {
    MachineAnswers& answers = machine_answers();
    answers.ega_or_better = a.ega_or_better;
    answers.colour_mode = a.colour_mode;
    answers.equipment_video_bits = a.equipment_video_bits;
    answers.font_height = a.font_height;
}

struct AdapterCase {
    Adapter adapter;
    AdapterType type;
    std::uint16_t segment;
    std::uint16_t height;
    std::uint8_t cursor_start;
    std::uint8_t cursor_end;
};

TEST(VideoAdapter, TypeSegmentHeightAndCursorForEachAdapter) {
    const AdapterCase cases[] = {
        {{"monochrome adapter", false, false, 3, 0}, AdapterType::monochrome, SEGMENT_MONO, 14, 12, 13},
        {{"CGA, equipment bits 2", false, true, 2, 0}, AdapterType::colour, SEGMENT_COLOUR, 8, 6, 7},
        {{"CGA, equipment bits 1", false, true, 1, 0}, AdapterType::colour, SEGMENT_COLOUR, 8, 6, 7},
        {{"CGA, equipment bits 0", false, true, 0, 0}, AdapterType::colour, SEGMENT_COLOUR, 8, 6, 7},
        {{"EGA in a monochrome mode", true, false, 3, 14}, AdapterType::ega_mono, SEGMENT_MONO, 14, 12, 13},
        {{"VGA 25 rows", true, true, 2, 16}, AdapterType::ega_colour, SEGMENT_COLOUR, 16, 14, 15},
        {{"VGA 50 rows", true, true, 2, 8}, AdapterType::ega_colour, SEGMENT_COLOUR, 8, 6, 7},
        {{"EGA 43 rows", true, true, 2, 8}, AdapterType::ega_colour, SEGMENT_COLOUR, 8, 6, 7},
        {{"EGA 25 rows", true, true, 2, 14}, AdapterType::ega_colour, SEGMENT_COLOUR, 14, 12, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter.name);
        test_machine::bind();
        set_adapter(c.adapter);

        EXPECT_EQ(is_ega_or_better(), c.adapter.ega_or_better);
        EXPECT_EQ(video_adapter_type(), c.type);
        EXPECT_EQ(video_segment(), c.segment);
        EXPECT_EQ(character_height(), c.height);

        cursor_off();
        EXPECT_FALSE(test_machine::cursor_visible());
        cursor_on();
        EXPECT_TRUE(test_machine::cursor_visible());
        EXPECT_EQ(test_machine::cursor_start_line(), c.cursor_start);
        EXPECT_EQ(test_machine::cursor_end_line(), c.cursor_end);
    }
}

TEST(VideoAdapter, CallsTheBiosAsADosProgramWould) {
    test_machine::bind();
    set_adapter({"VGA", true, true, 2, 16});
    test_machine::clear_interrupt_log();
    cursor_off();
    cursor_on();
    const auto& log = test_machine::interrupt_log();

    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().number, intr::VIDEO);
    EXPECT_EQ(log.front().in.ax, 0x0100);
    EXPECT_EQ(log.front().in.cx, 0x2000);
    EXPECT_EQ(log.back().number, intr::VIDEO);
    EXPECT_EQ(log.back().in.ax, 0x0100);
    EXPECT_EQ(log.back().in.cx, 0x0E0F);

    // The cell height is asked once for each cursor line: EGA information twice and the font
    // once per question.
    int ega_info = 0, font_info = 0;
    for (const auto& record : log) {
        if (record.number != intr::VIDEO) continue;
        if (record.in.ah() == 0x12) {
            EXPECT_EQ(record.in.bx, 0x0010);
            ++ega_info;
        }
        if (record.in.ax == 0x1130) {
            EXPECT_EQ(record.in.bx, 0);
            ++font_info;
        }
    }
    EXPECT_EQ(ega_info, 4);
    EXPECT_EQ(font_info, 2);
}

TEST(VideoAdapter, BelowEgaTheEquipmentListDecides) {
    test_machine::bind();
    set_adapter({"MDA", false, false, 3, 0});
    test_machine::clear_interrupt_log();
    EXPECT_EQ(video_adapter_type(), AdapterType::monochrome);
    const auto& log = test_machine::interrupt_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].number, intr::VIDEO);
    EXPECT_EQ(log[1].number, intr::EQUIPMENT);
}

struct Page {
    std::vector<std::string> rows;
    std::vector<std::uint8_t> attributes;
    std::uint8_t column, row;
};

Page read_page() {
    Page page;
    for (std::uint8_t row = 1; row <= SCREEN_ROWS; ++row) {
        page.rows.push_back(test_machine::row_text(row));
        for (std::uint8_t column = 1; column <= SCREEN_COLUMNS; ++column) {
            page.attributes.push_back(test_machine::attr_at(column, row));
        }
    }
    page.column = test_machine::cursor_column();
    page.row = test_machine::cursor_row();
    return page;
}

void fill_page(char first, std::uint8_t colour) {
    console_window(1, 1, SCREEN_COLUMNS, SCREEN_ROWS);
    console_foreground(colour);
    console_background(colour / 2);
    console_clear();
    for (int row = 0; row < SCREEN_ROWS - 1; ++row) {
        std::string line;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            line += static_cast<char>(first + (row + column) % 26);
        }
        console_write(line.data(), line.size());
    }
}

TEST(ScreenSave, RestoreGivesBackThePageAndTheCursor) {
    const Adapter adapters[] = {
        {"VGA colour", true, true, 2, 16},
        {"monochrome adapter", false, false, 3, 0},
    };
    for (const auto& adapter : adapters) {
        SCOPED_TRACE(adapter.name);
        test_machine::bind();
        set_adapter(adapter);
        environment_start();

        fill_page('A', 14);
        console_window(10, 5, 70, 20);
        console_goto(7, 3);
        Page before = read_page();
        save_screen();
        EXPECT_EQ(saved_cursor_x, 7);
        EXPECT_EQ(saved_cursor_y, 3);

        fill_page('a', 3);
        console_window(10, 5, 70, 20);
        console_goto(40, 12);
        ASSERT_NE(read_page().rows, before.rows);

        restore_screen();
        Page after = read_page();
        EXPECT_EQ(after.rows, before.rows);
        EXPECT_EQ(after.attributes, before.attributes);
        EXPECT_EQ(after.column, before.column);
        EXPECT_EQ(after.row, before.row);
        EXPECT_EQ(console_where_x(), 7);
        EXPECT_EQ(console_where_y(), 3);
    }
}

TEST(ScreenSave, RestoreBeforeAnySaveLeavesTheCursorAlone) {
    test_machine::bind();
    environment_start();
    console_goto(5, 6);
    restore_screen();  // the saved position is 0,0, which the console ignores
    EXPECT_EQ(console_where_x(), 5);
    EXPECT_EQ(console_where_y(), 6);
}

}  // namespace
