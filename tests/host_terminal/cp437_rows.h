// SPDX-License-Identifier: MIT
// Code page 437 as the sysop sees it, sixteen glyphs a row, written out apart from the console's
// own table (0 and 255 show as blanks).
#pragma once

#include <string_view>

inline constexpr std::string_view CP437_ROWS[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 10
    " !\"#$%&'()*+,-./",  // 20
    "0123456789:;<=>?",  // 30
    "@ABCDEFGHIJKLMNO",  // 40
    "PQRSTUVWXYZ[\\]^_",  // 50
    "`abcdefghijklmno",  // 60
    "pqrstuvwxyz{|}~⌂",  // 70
    "ÇüéâäàåçêëèïîìÄÅ",  // 80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 90
    "áíóúñÑªº¿⌐¬½¼¡«»",  // A0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // B0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // C0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // D0
    "αßΓπΣσµτΦΘΩδ∞φε∩",  // E0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",  // F0
};
