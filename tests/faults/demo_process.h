// SPDX-License-Identifier: MIT
// The demonstration door run as a process for the fault tests: in a directory of the test's, its
// COM1 a listening line on 127.0.0.1, the console headless, and a TCP caller once it waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "caller.h"
#include "support/child_process.h"

struct DemoRun {
    std::unique_ptr<ChildProcess> door;
    TcpCaller caller;
};

// Starts build/zelvoran-demo with `parameters` in `directory`; with `dial`, waits for its notice
// and calls in (false when that fails: the door's standard error says why).
// With `unprivileged` the door runs as "nobody" when the test runs as root.
bool start_demo(DemoRun& run, const std::string& directory, const std::vector<std::string>& parameters,
                const std::vector<std::string>& environment = {}, bool dial = true,
                bool unprivileged = false);

// Waits until the caller has received `text`.
bool caller_sees(DemoRun& run, const std::string& text, int patience_ms = 10'000);
