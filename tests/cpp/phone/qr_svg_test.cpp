#include "phone/panel/qr_svg.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Drawing {
    int pixels = 0;  // width and height
    int modules = 0; // the view box, quiet zone included
    std::vector<std::vector<bool>> dark;
};

int number_after(const std::string& svg, const std::string& before) {
    size_t at = svg.find(before);
    return at == std::string::npos ? -1 : std::stoi(svg.substr(at + before.size()));
}

// Reads back the grid from the SVG's runs "M{x},{y}h{n}v1h-{n}z".
Drawing read_drawing(const std::string& svg) {
    Drawing drawing;
    drawing.pixels = number_after(svg, "width=\"");
    EXPECT_EQ(number_after(svg, "height=\""), drawing.pixels);
    drawing.modules = number_after(svg, "viewBox=\"0 0 ");
    drawing.dark.assign(drawing.modules, std::vector<bool>(drawing.modules, false));
    size_t at = svg.find(" d=\"");
    std::string path = svg.substr(at + 4, svg.find('"', at + 4) - at - 4);
    int x, y, run, back, used;
    for (const char* p = path.c_str(); *p; p += used) {
        EXPECT_EQ(std::sscanf(p, "M%d,%dh%dv1h-%dz%n", &x, &y, &run, &back, &used), 4) << p;
        EXPECT_EQ(run, back);
        for (int k = 0; k < run; ++k)
            drawing.dark.at(y).at(x + k) = true;
    }
    return drawing;
}

} // namespace

TEST(QrSvg, LevelMWithQuietZoneAndWholePixelModules) {
    // 44 bytes: version 3 is too small at level M, and version 4 would take level Q if raised.
    auto svg = qr_code_svg("https://box.tail1234.ts.net/#pair=ABCDEFGHJK");
    ASSERT_TRUE(svg) << svg.error();
    EXPECT_NE(svg->find("fill=\"#ffffff\""), std::string::npos);
    EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos);
    Drawing drawing = read_drawing(*svg);
    ASSERT_EQ(drawing.modules, 33 + 8);
    // 6 pixels a module: the smallest whole number that reaches 240 pixels.
    EXPECT_EQ(drawing.pixels, 41 * 6);

    auto dark = [&](int x, int y) { return bool(drawing.dark[y + 4][x + 4]); };
    for (int k = 0; k < drawing.modules; ++k)
        for (int border = 0; border < 4; ++border) {
            EXPECT_FALSE(drawing.dark[border][k] || drawing.dark[k][border] ||
                         drawing.dark[drawing.modules - 1 - border][k] ||
                         drawing.dark[k][drawing.modules - 1 - border]);
        }
    // Finder patterns in three corners: a dark ring, a light ring, a dark 3x3 centre.
    for (auto [cx, cy] : {std::pair{3, 3}, {29, 3}, {3, 29}})
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                int ring = std::max(std::abs(dx), std::abs(dy));
                EXPECT_EQ(dark(cx + dx, cy + dy), ring != 2) << cx << "," << cy;
            }
    // The format bits beside the top-left finder carry the level: 1 then 0 is M once unmasked.
    EXPECT_TRUE(dark(0, 8));
    EXPECT_FALSE(dark(1, 8));
}

TEST(QrSvg, SmallCodesStillReach240PixelsAndLongTextsAreRefused) {
    Drawing small = read_drawing(*qr_code_svg("A"));
    EXPECT_EQ(small.modules, 21 + 8);
    EXPECT_EQ(small.pixels, 29 * 9); // 8 pixels would give 232

    auto refused = qr_code_svg(std::string(3000, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}
