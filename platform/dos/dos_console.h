// SPDX-License-Identifier: MIT
// Inside the DOS platform: what the runtime asks of the console.
#pragma once

namespace zelvoran {

// Takes the text mode, the page and the cursor as DOS left them; before anything is written.
void console_start();
// Shows on the real text page what changed of the program's copy, and moves the cursor there.
void console_show_page();

}  // namespace zelvoran
