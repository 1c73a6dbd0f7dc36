// SPDX-License-Identifier: MIT
#include "demo_process.h"

bool start_demo(DemoRun& run, const std::string& directory, const std::vector<std::string>& parameters,
                const std::vector<std::string>& environment, bool dial, bool unprivileged) {
    ChildOptions options;
    options.arguments.push_back(demo_binary());
    for (const std::string& p : parameters) options.arguments.push_back(p);
    // The test's own entries replace the defaults of the same name.
    for (const char* entry : {"ZELVORAN_COM1=listen:127.0.0.1:0", "ZELVORAN_HEADLESS=1"}) {
        std::string name = std::string(entry).substr(0, std::string(entry).find('='));
        bool replaced = false;
        for (const std::string& e : environment) replaced = replaced || e.substr(0, e.find('=')) == name;
        if (!replaced) options.environment.push_back(entry);
    }
    for (const std::string& e : environment) options.environment.push_back(e);
    options.unset = {"ZELVORAN_COM2", "ZELVORAN_COM3", "ZELVORAN_COM4", "COMSPEC"};
    options.directory = directory;
    options.unprivileged = unprivileged;
    run.door = std::make_unique<ChildProcess>(options);
    if (!dial) return true;
    if (!run.door->wait_for_stderr(WAITING_NOTICE)) return false;
    if (!run.door->wait_for([&] { return run.door->stderr_text().find('\n', run.door->stderr_text().find(WAITING_NOTICE)) != std::string::npos; }))
        return false;
    std::uint16_t port = waiting_port(run.door->stderr_text());
    return port != 0 && run.caller.dial(*run.door, port);
}

bool caller_sees(DemoRun& run, const std::string& text, int patience_ms) {
    return run.door->wait_for([&] { return run.caller.received().find(text) != std::string::npos; },
                              patience_ms);
}

