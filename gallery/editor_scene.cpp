// The editor page with the find panel open, for each grammar, on the mobile
// and the wide layout.

#include "scenes.h"

#include "common/scheduler.h"
#include "l10n/l10n.h"
#include "pages/editor_page.h"
#include "widgets/code_editor.h"
#include "widgets/find_panel.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Each text brings in the constructs that its grammar has to colour: quoted strings, a trailing
// comment and a flow list in YAML, a template literal and a block comment over two lines in
// JavaScript, and null, booleans and a negative fraction in JSON. Keep such cases when editing the
// samples, and keep pattern() in step with them.
QString sample(Language language) {
    switch (language) {
    case Language::yaml:
        return QStringLiteral(
            "# Subscription profile\nmixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\n"
            "proxies:\n  - name: \"Hong Kong 01\"\n    type: ss\n    server: hk1.example.com\n    port: 443\n"
            "    cipher: aes-128-gcm\n    udp: true\n  - name: \"Tokyo 02\"\n    type: vmess\n"
            "    server: jp2.example.com\n    port: 8443\n    tls: true\nproxy-groups:\n  - name: auto\n"
            "    type: url-test\n    proxies: [\"Hong Kong 01\", \"Tokyo 02\"]\nrules:\n"
            "  - DOMAIN-SUFFIX,example.org,auto  # sample\n  - MATCH,DIRECT\n");
    case Language::javaScript:
        return QStringLiteral(
            "// Override: add a fallback group\nconst main = (config, profileName) => {\n"
            "  const names = config.proxies.map((p) => p.name);\n  /* keep the order\n     of the groups */\n"
            "  config['proxy-groups'].push({\n    name: `fallback ${profileName}`,\n    type: 'fallback',\n"
            "    proxies: names,\n    interval: 300,\n    lazy: true,\n  });\n"
            "  if (names.length === 0) return null;\n  return config;\n};\n");
    case Language::json:
        return QStringLiteral(
            "{\n  \"mixed-port\": 7890,\n  \"allow-lan\": false,\n  \"mode\": \"rule\",\n  \"dns\": {\n"
            "    \"enable\": true,\n    \"ipv6\": null,\n    \"nameserver\": [\"223.5.5.5\", \"8.8.8.8\"]\n  },\n"
            "  \"proxies\": [\n    { \"name\": \"Hong Kong 01\", \"port\": 443, \"weight\": -1.5 }\n  ]\n}\n");
    }
    return {};
}

// Each pattern must occur more than once in its sample, so that there is a match to step to.
// "name" stands three times in the YAML text, "names" three times in the JavaScript, and "name"
// twice in the JSON, once as the start of "nameserver".
QString pattern(Language language) {
    switch (language) {
    case Language::yaml: return QStringLiteral("name");
    case Language::javaScript: return QStringLiteral("names");
    case Language::json: return QStringLiteral("name");
    }
    return {};
}

}  // namespace

QWidget* buildEditorScene(const SceneContext& context, Language language, bool mobile) {
    AppLocalizations::load(Locale(context.language));
    // Static because the page is given its address and lives on after this function returns.
    static ManualScheduler scheduler;  // the background slices never run here
    auto* window = new QWidget;
    window->setFixedSize(mobile ? 400 : 960, 560);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    EditorPageParams params;
    // The JSON page has no title, so its hint shows in the scene's language.
    params.title = language == Language::javaScript ? QStringLiteral("fallback.js")
                   : language == Language::yaml     ? QStringLiteral("profile")
                                                    : QString();
    params.content = sample(language);
    // The list holds just the one language, the same that chose the sample, so text and grammar
    // match.
    params.languages = {language};
    // Import and an editable title are turned on for JavaScript alone, which lets the three pages
    // differ in their bars as well as in their colours.
    params.allowImport = language == Language::javaScript;
    params.titleEditable = language == Language::javaScript;
    // Saving does nothing here, but the callback is set, so the page is built as one that can be
    // saved.
    params.onSave = [](QWidget*, const QString&, const QString&) {};
    EditorPageServices services;
    services.scheduler = &scheduler;
    services.isMobileView = mobile;
    auto* page = new EditorPage(params, services);
    layout->addWidget(page);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // The order matters: the pattern goes into the field first, the search is then started, and
    // only after that does next() step among the matches. This comes after show(), when the editor
    // has its real size to scroll in.
    page->findPanel()->input()->setText(pattern(language));
    page->handleSearch();
    page->editor()->find().next();
    // Lets the movement set off by the search and the step run on before the picture is taken.
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
