#pragma once

// The proxies views over the action fixture: the core's groups answered by
// the fake core, a frame clock on the fixture's manual time without motion,
// and the container attached to a host widget the views live in.

#include "common/frame_clock.h"
#include "providers/actions_fixture.h"
#include "providers/actions/profiles_action.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/view_holders.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace tessarin::test {

class ViewsTest : public ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        clock.makeCurrent();
        clock.setAnimationsEnabled(false);
        host = std::make_unique<QWidget>();
        host->resize(1000, 800);
        container->attachTo(host.get());
    }
    void TearDown() override {
        host.reset();
        ActionsTest::TearDown();
    }

    static Proxy proxy(const std::string& name, const std::string& type = "Shadowsocks") {
        return Proxy{name, type, std::nullopt};
    }
    static Group group(const std::string& name, GroupType type, std::vector<Proxy> members,
                       std::optional<std::string> now = std::nullopt) {
        Group g;
        g.name = name;
        g.type = type;
        g.all = std::move(members);
        g.now = std::move(now);
        // Rule mode shows only groups that say they are not hidden.
        g.hidden = false;
        return g;
    }
    // Has the core report these groups and refreshes them.
    void setGroups(std::vector<Group> groups) {
        core.answerAlways("getProxiesGroups", std::move(groups));
        finish(proxies().updateGroups());
    }
    std::optional<std::int64_t> measured(const std::string& name, const std::string& url) {
        const DelayMap map = container->read(delayDataSourceProvider);
        auto byUrl = map.find(url);
        if (byUrl == map.end()) return std::nullopt;
        auto it = byUrl->second.find(name);
        return it == byUrl->second.end() ? std::nullopt : it->second;
    }
    std::string appTestUrl() { return container->read(appSettingProvider).testUrl; }

    FrameClock clock{scheduler};
    std::unique_ptr<QWidget> host;
};

}  // namespace tessarin::test
