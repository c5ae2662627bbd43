#pragma once

#include "panel_harness.h"
#include "panel_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace tessarin::test {

// The panel server in process on port 0 over a fresh data folder, with a
// client and the lines it would print.
class PanelFixture : public ::testing::Test {
protected:
    void start(panel::PanelOptions options = {}) {
        options.dataDir = dir.path().toStdString();
        options.console = [this](const std::string& line) { console.push_back(line); };
        client.reset();
        server.reset();
        server = std::make_unique<panel::PanelServer>(options);
        ASSERT_NE(server->listen(0), 0);
        client = std::make_unique<PanelClient>(server->url());
    }
    void signInAsDemo() {
        const auto& facts = server->store().seedFacts();
        ASSERT_TRUE(client->login(facts.demoEmail, facts.demoPassword));
    }
    // The last code printed for an address.
    std::string codeFor(const std::string& email) const {
        for (auto it = console.rbegin(); it != console.rend(); ++it)
            if (it->starts_with("email code for " + email + " ")) return it->substr(it->rfind(' ') + 1);
        return {};
    }

    QTemporaryDir dir;
    std::vector<std::string> console;
    std::unique_ptr<panel::PanelServer> server;
    std::unique_ptr<PanelClient> client;
};

}  // namespace tessarin::test
