// The component gallery. With an output folder it renders every scene in
// light and dark on a manual clock and writes PNGs; without, it shows the
// scenes live.
#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "scenes.h"

#include <tuple>
#include "widgets/icons.h"
#include "widgets/material_style.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QScrollArea>

#include <cstdio>

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// A second argument renders only the scenes whose name holds it.
QString& onlyScenes() {
    // Built on the first call and kept for the whole run. It starts empty, which save reads as no
    // filter; main writes it once through the returned reference before any scene is rendered.
    static QString filter;
    return filter;
}

// Lays the scene out off screen, then grabs it into a PNG. A scene left out by the filter counts
// as a success, so a narrowed run can still end with exit code 0. The test is case-sensitive and
// sees the full name with mode and language: "logs-dark" matches logs-dark-en but not
// logs-empty-dark-en. The scene is already built when it gets here, so the filter saves the layout
// and the grab, not the building. The caller keeps ownership of the scene.
bool save(QWidget* scene, const QString& folder, const QString& name) {
    if (!onlyScenes().isEmpty() && !name.contains(onlyScenes())) return true;
    // Has to come before show, or a window that was not yet visible would flash up on the desktop.
    // Some builders have already shown their window, as the logs scene does; for those, both calls
    // change nothing.
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    // Computes the top layout at once rather than waiting for its posted request, so the first
    // round below starts from real sizes. A scene without a layout of its own has nothing to
    // activate.
    if (scene->layout()) scene->layout()->activate();
    // Nested layouts settle over a few rounds of posted layout requests.
    for (int i = 0; i < 5; ++i) {
        // Events go first, so that sizeHint below already reflects the layout requests posted by
        // the round before.
        QApplication::processEvents();
        // Takes the larger value in each direction, so the width is at least 800 and the height
        // follows the hint: a hint of 600 by 300 gives 800 by 300, one of 1000 by 600 stays. A
        // fixed size wins over the resize, so the logs window keeps its 480 by 640. A plain widget
        // without a layout hints -1 by -1 and is asked to be 800 by 0, so such a scene must bring
        // its own size limits.
        scene->resize(scene->sizeHint().expandedTo(QSize(800, 0)));
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // The image format comes from the .png ending of the path, and an existing file of that name
    // is replaced. A failed write is only reported through the result; the run goes on with the
    // next scene.
    const bool ok = scene->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

// Picks one of two modes by the first argument. Without a folder it shows the component scene and
// stays in the event loop. With one it goes through light and dark, and for each scene sets the
// language, builds the widget at a chosen moment, saves it and deletes it. The objects declared
// first are shared by all scenes, so their order matters: the application, then the clock, then
// the context that refers to it.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Needs the QApplication above, and comes before the first scene so that icons are there when
    // widgets measure themselves.
    MaterialIcons::ensureLoaded();
    // Read back from Qt rather than from argv, so options that Qt takes for itself, such as
    // -platform, do not shift the positions used below.
    const QStringList args = QApplication::arguments();
    // An empty folder is the switch for live mode throughout main, so passing an empty string as
    // the first argument acts like passing none.
    const QString folder = args.size() > 1 ? args[1] : QString();
    // Only save reads the filter, so it has no effect in live mode.
    if (args.size() > 2) onlyScenes() = args[2];

    // Declared before the clock that refers to it, and so destroyed after it. Both must outlive
    // every scene, which holds because the scenes are owned further down in main.
    ManualScheduler scheduler;
    FrameClock manual(scheduler);
    // The current clock is chosen before any scene is built, so what asks for it while building
    // gets the manual one. In live mode the manual clock exists but is never made current or
    // ticked.
    if (!folder.isEmpty()) manual.makeCurrent();
    else FrameClock::current();
    gallery::SceneContext context;
    // Left at its default in live mode, where nothing would ever move this scheduler forward.
    if (!folder.isEmpty()) context.scheduler = &scheduler;
    // Lets a builder move time on by itself. The scheduler moves first, so the tick sees the new
    // time, and the events come last, so that layout and paint requests raised by the tick are
    // handled before the builder goes on. One call makes one tick whatever its length: advancing
    // by 400 ms is a single frame, not 25 frames of 16 ms. Code that needs the steps in between
    // must call it repeatedly. The lambda holds references to locals of main, so no copy of the
    // context may outlive main.
    context.advance = [&](std::chrono::milliseconds by) {
        // In live mode time passes on its own, so builders can call advance without knowing the
        // mode.
        if (folder.isEmpty()) return;
        scheduler.advance(by);
        manual.tick();
        QApplication::processEvents();
    };

    // This branch always returns, so everything after it can rely on a folder being given. The
    // theme is applied as it stands, without setting a new one first.
    if (folder.isEmpty()) {
        applyTheme(app);
        context.language = QStringLiteral("en");
        QScrollArea area;
        // The scroll area takes ownership of the scene and deletes it when the area goes out of
        // scope, which happens after the event loop ends and before the application object is
        // destroyed.
        area.setWidget(gallery::buildComponentScene(context, 0ms));
        area.resize(1000, 800);
        area.show();
        return QApplication::exec();
    }

    // Creates missing parent folders too and is content if the folder exists. Its result is not
    // looked at; if the folder cannot be made, each save fails, prints FAILED and turns the exit
    // code to 1.
    QDir().mkpath(folder);
    // Gathers the result of every save. It can only go from true to false, so one failure is
    // remembered while the later scenes are still written.
    bool ok = true;
    // The settings pages; with TESSARIN_GALLERY_SETTINGS set only those whose
    // names start with it, and no other scene.
    const QString only = qEnvironmentVariable("TESSARIN_GALLERY_SETTINGS");
    // Renders the settings scenes for the theme in force at the call: 16 moments in four
    // languages, so 64 images per brightness when nothing is filtered. It captures the context by
    // reference and leaves its language at the last one, ru, so a caller that goes on to other
    // scenes must set the language again.
    auto renderSettings = [&](const QString& mode) {
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            // Set before the builder runs, because the builders get the language through the
            // context. Changing it later would not translate a scene that is already built.
            context.language = lang;
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("tools"), gallery::SettingsMoment::tools},
                  std::pair{QStringLiteral("tools-sheet"), gallery::SettingsMoment::toolsSheet},
                  std::pair{QStringLiteral("advanced-config"), gallery::SettingsMoment::advanced},
                  std::pair{QStringLiteral("network-settings"), gallery::SettingsMoment::network},
                  std::pair{QStringLiteral("dns-settings"), gallery::SettingsMoment::dns},
                  std::pair{QStringLiteral("on-demand"), gallery::SettingsMoment::onDemand},
                  std::pair{QStringLiteral("on-demand-empty"), gallery::SettingsMoment::onDemandEmpty},
                  std::pair{QStringLiteral("basic-config"), gallery::SettingsMoment::config},
                  std::pair{QStringLiteral("port-dialog-error"), gallery::SettingsMoment::portError},
                  std::pair{QStringLiteral("application-settings"), gallery::SettingsMoment::application},
                  std::pair{QStringLiteral("theme-scale-off"), gallery::SettingsMoment::themeOff},
                  std::pair{QStringLiteral("theme-scale-on"), gallery::SettingsMoment::themeOn},
                  std::pair{QStringLiteral("tools-developer"), gallery::SettingsMoment::toolsDeveloper},
                  std::pair{QStringLiteral("hot-keys"), gallery::SettingsMoment::hotKeys},
                  std::pair{QStringLiteral("hot-key-recorder"), gallery::SettingsMoment::hotKeyRecorder},
                  std::pair{QStringLiteral("developer-options"), gallery::SettingsMoment::developer}}) {
                // Tested before building, so skipped pages cost nothing. It looks at the bare name
                // without mode or language: "tools" picks tools, tools-sheet and tools-developer,
                // while "on-demand" picks that page and its empty variant.
                if (!only.isEmpty() && !name.startsWith(only)) continue;
                // Owned for one round only, so each scene is destroyed before the next one is
                // built and windows do not pile up over the run.
                std::unique_ptr<QWidget> scene(gallery::buildSettingsScene(context, moment));
                // The &= operator does not short-circuit, so save is called even after an earlier
                // failure. Writing ok && save(...) instead would stop all output at the first
                // failed file. The three values are filled in together, giving names such as
                // tools-light-en.
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
    };
    // The theme is shared by the whole application, so brightness is the outer loop: every scene
    // of one mode is built and deleted before the theme changes.
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        // Both modes grow from the same colour, red 103, green 80 and blue 164; only the
        // brightness differs. The theme is set on the host before applyTheme, which is handed the
        // application but no theme.
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), brightness));
        applyTheme(app);
        const QString mode = brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        // In a settings-only run the rest of the body is skipped, but the loop still comes round
        // for dark, so both modes are written.
        if (!only.isEmpty()) {
            renderSettings(mode);
            continue;
        }
        // The language goes into the file name exactly as written here. Loops that use zh
        // therefore end their files in -zh, and those that use zh_CN end them in -zh_CN; changing
        // one for the other renames the images.
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
            context.language = lang;
            std::unique_ptr<QWidget> sheet(gallery::buildTokenSheet(context));
            ok &= save(sheet.get(), folder, QStringLiteral("tokens-%1-%2").arg(mode, lang));
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            std::unique_ptr<QWidget> stock(gallery::buildStockScene(context));
            ok &= save(stock.get(), folder, QStringLiteral("stock-widgets-%1-%2").arg(mode, lang));
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
            context.language = lang;
            std::unique_ptr<QWidget> kit(gallery::buildKitScene(context));
            ok &= save(kit.get(), folder, QStringLiteral("kit-%1-%2").arg(mode, lang));
            // The flag goes straight to the builder and its meaning is kept in the name, so both
            // variants get their own file.
            for (const auto& [name, searching] : {std::pair{QStringLiteral("scaffold"), false},
                                                  std::pair{QStringLiteral("scaffold-search"), true}}) {
                std::unique_ptr<QWidget> scaffold(gallery::buildScaffoldScene(context, searching));
                ok &= save(scaffold.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
            context.language = lang;
            // The third value is the phase handed to the builder. All entries of such a braced
            // list must have the same type: 400ms, 0ms and 110ms are all milliseconds, whereas an
            // entry written as 1s would be seconds and the list would not compile.
            for (const auto& [name, moment, phase] :
                 {std::tuple{QStringLiteral("side-sheet"), gallery::SheetMoment::sideSheet, 400ms},
                  std::tuple{QStringLiteral("bottom-sheet-floating"), gallery::SheetMoment::bottomSheet, 400ms},
                  std::tuple{QStringLiteral("popup-menu"), gallery::SheetMoment::popup, 0ms},
                  std::tuple{QStringLiteral("popup-submenu-mid"), gallery::SheetMoment::subMenu, 110ms}}) {
                std::unique_ptr<QWidget> scene(gallery::buildSheetScene(context, moment, phase));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        // The loop above left the language at zh. From here to the shell shots the file names
        // carry no language, so it is fixed to English once; a language loop put in between would
        // have to restore it.
        context.language = QStringLiteral("en");
        for (const auto& [name, copied] : {std::pair{QStringLiteral("init-error"), false},
                                           std::pair{QStringLiteral("init-error-copied"), true}}) {
            std::unique_ptr<QWidget> screen(gallery::buildErrorScene(context, copied));
            ok &= save(screen.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The same scene is built twice from scratch, once with a phase of 110 ms and once with
        // 800 ms. The second does not continue from the first.
        for (const auto& [name, phase] : {std::pair{QStringLiteral("components-mid"), 110ms},
                                          std::pair{QStringLiteral("components-rest"), 800ms}}) {
            std::unique_ptr<QWidget> scene(gallery::buildComponentScene(context, phase));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // Not inside a block of its own, so this scene stays alive until the end of the pass for
        // this brightness, next to all the scenes built after it. It is still gone before the next
        // theme is set.
        std::unique_ptr<QWidget> charts(gallery::buildChartScene(context, 90ms));
        ok &= save(charts.get(), folder, QStringLiteral("tabbar-donut-%1").arg(mode));
        // The builder gets both the moment and the time, so a changed phase changes the captured
        // picture while the file name stays the same.
        for (const auto& [name, moment, phase] :
             {std::tuple{QStringLiteral("grid-spans"), gallery::GridMoment::rest, 0ms},
              std::tuple{QStringLiteral("grid-edit-shake-mid"), gallery::GridMoment::shake, 60ms},
              std::tuple{QStringLiteral("grid-edit-glide-mid"), gallery::GridMoment::glide, 110ms}}) {
            std::unique_ptr<QWidget> grid(gallery::buildGridScene(context, moment, phase));
            ok &= save(grid.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // Names the fields, as four values per entry, two of them plain numbers, would be hard to
        // read in a tuple.
        struct Shot {
            QString name;
            int width;
            gallery::ShellMoment moment;
            std::chrono::milliseconds phase;
        };
        // The width stands both in the name and in the second field, and nothing ties the two
        // together, so change them as a pair. The two rest entries differ only in width, 500
        // against 1000.
        for (const auto& shot : {Shot{"shell-500", 500, gallery::ShellMoment::rest, 0ms},
                                 Shot{"shell-1000", 1000, gallery::ShellMoment::rest, 0ms},
                                 Shot{"shell-500-slide-mid", 500, gallery::ShellMoment::pushed, 150ms},
                                 Shot{"shell-1000-fade-mid", 1000, gallery::ShellMoment::pushed, 100ms},
                                 Shot{"shell-1000-dialog", 1000, gallery::ShellMoment::dialog, 400ms}}) {
            std::unique_ptr<QWidget> shell(gallery::buildShellScene(context, shot.width, shot.moment, shot.phase));
            ok &= save(shell.get(), folder, QStringLiteral("%1-%2").arg(shot.name, mode));
        }
        // Here the shell is repeated per language at one width, 1000, and one phase, 400 ms. The
        // name is written out because there is a single moment.
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            std::unique_ptr<QWidget> shell(
                gallery::buildShellScene(context, 1000, gallery::ShellMoment::installLink, 400ms));
            ok &= save(shell.get(), folder, QStringLiteral("install-link-dialog-%1-%2").arg(mode, lang));
        }
        // The language is the outer loop and the moment the inner one, so the context changes once
        // per language and not for each scene.
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            for (const auto& [name, moment] : {std::pair{QStringLiteral("update-forced"), gallery::UpdateMoment::forced},
                                               std::pair{QStringLiteral("update-notes"), gallery::UpdateMoment::notes},
                                               std::pair{QStringLiteral("update-latest"), gallery::UpdateMoment::upToDate},
                                               std::pair{QStringLiteral("update-error"), gallery::UpdateMoment::checkError}}) {
                std::unique_ptr<QWidget> scene(gallery::buildUpdateScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            // These three come from one builder although their names share no prefix, so a filter
            // has to name them one by one.
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("usage-exhausted"), gallery::AppStateMoment::exhausted},
                  std::pair{QStringLiteral("failed-updates"), gallery::AppStateMoment::failedUpdates},
                  std::pair{QStringLiteral("pre-release"), gallery::AppStateMoment::preRelease}}) {
                std::unique_ptr<QWidget> scene(gallery::buildAppStateScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        // Holds for every block down to the next language loop: from the login pages to the
        // support tickets, scenes are rendered in Chinese only and their file names carry no
        // language. A scene added in this stretch gets zh too, and a language loop added here must
        // set it back.
        context.language = QStringLiteral("zh");
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("login"), gallery::AuthMoment::loginEmpty},
              std::pair{QStringLiteral("login-error"), gallery::AuthMoment::loginError},
              std::pair{QStringLiteral("login-error-edited"), gallery::AuthMoment::loginErrorEdited},
              std::pair{QStringLiteral("register"), gallery::AuthMoment::registerEmpty},
              std::pair{QStringLiteral("register-error"), gallery::AuthMoment::registerError},
              std::pair{QStringLiteral("register-first-window"), gallery::AuthMoment::registerFirstWindow},
              std::pair{QStringLiteral("reset-password"), gallery::AuthMoment::resetEmpty},
              std::pair{QStringLiteral("reset-password-error"), gallery::AuthMoment::resetError},
              std::pair{QStringLiteral("captcha-dialog"), gallery::AuthMoment::captcha},
              std::pair{QStringLiteral("captcha-dialog-error"), gallery::AuthMoment::captchaError}}) {
            std::unique_ptr<QWidget> scene(gallery::buildAuthScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // With no language in the name, a filter such as "splash-error-dark" selects exactly one
        // image.
        for (const auto& [name, moment] : {std::pair{QStringLiteral("splash-loading"), gallery::SplashMoment::loading},
                                           std::pair{QStringLiteral("splash-error"), gallery::SplashMoment::error},
                                           std::pair{QStringLiteral("splash-forced-update"),
                                                     gallery::SplashMoment::forcedUpdate}}) {
            std::unique_ptr<QWidget> scene(gallery::buildSplashScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("service-kit-snack-bars"), gallery::ServiceKitMoment::snackBars},
              std::pair{QStringLiteral("service-kit-confirm"), gallery::ServiceKitMoment::confirm},
              std::pair{QStringLiteral("service-kit-progress"), gallery::ServiceKitMoment::progress},
              std::pair{QStringLiteral("service-kit-rich-text"), gallery::ServiceKitMoment::richText}}) {
            std::unique_ptr<QWidget> scene(gallery::buildServiceKitScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The file names do not follow the enum: the disconnected moment is saved as
        // service-home-sidebar and loadingStrip as sidebar-loading. A filter of "service-home"
        // therefore misses the latter, while "sidebar" finds these two.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("service-home-sidebar"), gallery::ServiceHomeMoment::disconnected},
              std::pair{QStringLiteral("service-home-connected"), gallery::ServiceHomeMoment::connected},
              std::pair{QStringLiteral("sidebar-loading"), gallery::ServiceHomeMoment::loadingStrip},
              std::pair{QStringLiteral("service-home-narrow"), gallery::ServiceHomeMoment::narrow}}) {
            std::unique_ptr<QWidget> scene(gallery::buildServiceHomeScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // One builder serves both the notices and the plan sheets. The filter "plan-" picks the
        // three plan entries here and leaves out the plans- pages of a later block.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("notice-banners"), gallery::NoticePlanMoment::banners},
              std::pair{QStringLiteral("notice-popup"), gallery::NoticePlanMoment::popup},
              std::pair{QStringLiteral("notice-detail"), gallery::NoticePlanMoment::detail},
              std::pair{QStringLiteral("plan-previews"), gallery::NoticePlanMoment::previews},
              std::pair{QStringLiteral("plan-sheet-html"), gallery::NoticePlanMoment::sheetHtml},
              std::pair{QStringLiteral("plan-sheet-rows"), gallery::NoticePlanMoment::sheetRows}}) {
            std::unique_ptr<QWidget> scene(gallery::buildNoticePlanScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The purchase sheets are built here as well, so the filter "payment" yields four of these
        // six scenes and "purchase" the other two.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("payment-waiting"), gallery::PaymentMoment::waiting},
              std::pair{QStringLiteral("payment-paid"), gallery::PaymentMoment::paid},
              std::pair{QStringLiteral("payment-no-browser"), gallery::PaymentMoment::noBrowser},
              std::pair{QStringLiteral("purchase-sheet-coupon"), gallery::PaymentMoment::sheetCoupon},
              std::pair{QStringLiteral("purchase-sheet-error"), gallery::PaymentMoment::sheetError},
              std::pair{QStringLiteral("payment-method-dialog"), gallery::PaymentMoment::methodDialog}}) {
            std::unique_ptr<QWidget> scene(gallery::buildPaymentScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("plans-wide"), gallery::PlansMoment::wide},
              std::pair{QStringLiteral("plans-medium"), gallery::PlansMoment::medium},
              std::pair{QStringLiteral("plans-narrow"), gallery::PlansMoment::narrow},
              std::pair{QStringLiteral("plans-highlighted"), gallery::PlansMoment::highlighted},
              std::pair{QStringLiteral("plans-loading"), gallery::PlansMoment::loading},
              std::pair{QStringLiteral("plans-error"), gallery::PlansMoment::error},
              std::pair{QStringLiteral("plans-empty"), gallery::PlansMoment::empty}}) {
            std::unique_ptr<QWidget> scene(gallery::buildPlansScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The error and loading variants are moments like the others: each is a fresh scene that
        // its builder puts into that state, so the order of the entries does not matter.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("account-loaded"), gallery::AccountMoment::loaded},
              std::pair{QStringLiteral("account-no-usage"), gallery::AccountMoment::noUsage},
              std::pair{QStringLiteral("account-error"), gallery::AccountMoment::error},
              std::pair{QStringLiteral("account-logout-confirm"), gallery::AccountMoment::logoutConfirm},
              std::pair{QStringLiteral("account-logout-progress"), gallery::AccountMoment::logoutProgress},
              std::pair{QStringLiteral("account-601"), gallery::AccountMoment::loaded601},
              std::pair{QStringLiteral("account-700"), gallery::AccountMoment::loaded700}}) {
            std::unique_ptr<QWidget> scene(gallery::buildAccountScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("invite-overview"), gallery::InviteMoment::overview},
              std::pair{QStringLiteral("invite-records"), gallery::InviteMoment::records},
              std::pair{QStringLiteral("invite-transfer"), gallery::InviteMoment::transfer},
              std::pair{QStringLiteral("invite-withdraw"), gallery::InviteMoment::withdraw},
              std::pair{QStringLiteral("invite-closed"), gallery::InviteMoment::closed}}) {
            std::unique_ptr<QWidget> scene(gallery::buildInviteScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The reset sheets share this builder with the orders; the filter "orders" does not reach
        // them.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("orders-list"), gallery::OrdersMoment::list},
              std::pair{QStringLiteral("orders-empty"), gallery::OrdersMoment::empty},
              std::pair{QStringLiteral("orders-cancel-confirm"), gallery::OrdersMoment::cancelConfirm},
              std::pair{QStringLiteral("reset-sheet-pending"), gallery::OrdersMoment::resetPending},
              std::pair{QStringLiteral("reset-sheet-amount"), gallery::OrdersMoment::resetAmount}}) {
            std::unique_ptr<QWidget> scene(gallery::buildOrdersScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The first name is the beginning of the second, so "wallet" selects both, while
        // "wallet-light" selects only the plain page in light.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("wallet"), gallery::WalletMoment::wallet},
              std::pair{QStringLiteral("wallet-custom-amount"), gallery::WalletMoment::customAmount},
              std::pair{QStringLiteral("deposit-order"), gallery::WalletMoment::depositOrder},
              std::pair{QStringLiteral("gift-card-busy"), gallery::WalletMoment::giftCardBusy}}) {
            std::unique_ptr<QWidget> scene(gallery::buildWalletScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        // The last block that relies on the language set before the login pages.
        for (const auto& [name, moment] :
             {std::pair{QStringLiteral("traffic-chart"), gallery::SupportMoment::trafficChart},
              std::pair{QStringLiteral("traffic-empty"), gallery::SupportMoment::trafficEmpty},
              std::pair{QStringLiteral("tickets-list"), gallery::SupportMoment::tickets},
              std::pair{QStringLiteral("ticket-detail"), gallery::SupportMoment::ticketDetail},
              std::pair{QStringLiteral("ticket-create"), gallery::SupportMoment::ticketCreate}}) {
            std::unique_ptr<QWidget> scene(gallery::buildSupportScene(context, moment));
            ok &= save(scene.get(), folder, QStringLiteral("%1-%2").arg(name, mode));
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            std::unique_ptr<QWidget> rows(gallery::buildListScene(context));
            ok &= save(rows.get(), folder, QStringLiteral("list-rows-%1-%2").arg(mode, lang));
            // The short names get the prefix value-dialog- in the format below, giving
            // value-dialog-input-light-en. This keeps them apart from the input- scenes of the
            // next loop, although a filter of "input" still matches both groups.
            for (const auto& [name, moment] : {std::pair{QStringLiteral("input"), gallery::DialogMoment::input},
                                               std::pair{QStringLiteral("input-suffix"), gallery::DialogMoment::inputSuffix},
                                               std::pair{QStringLiteral("add"), gallery::DialogMoment::add},
                                               std::pair{QStringLiteral("options"), gallery::DialogMoment::options}}) {
                std::unique_ptr<QWidget> dialog(gallery::buildDialogScene(context, moment));
                ok &= save(dialog.get(), folder, QStringLiteral("value-dialog-%1-%2-%3").arg(name, mode, lang));
            }
            // Two points of the same scene, at 60 ms and 150 ms, each built anew.
            for (const auto& [name, phase] : {std::pair{QStringLiteral("open-container-early"), 60ms},
                                              std::pair{QStringLiteral("open-container-mid"), 150ms}}) {
                std::unique_ptr<QWidget> open(gallery::buildOpenContainerScene(context, phase));
                ok &= save(open.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            std::unique_ptr<QWidget> empty(gallery::buildEmptyStateScene(context));
            ok &= save(empty.get(), folder, QStringLiteral("empty-states-%1-%2").arg(mode, lang));
            // The mid-drag entries pass no phase, so how far the drag has gone is settled inside
            // the builder and not here.
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("input-list-selection"), gallery::InputMoment::listSelection},
                  std::pair{QStringLiteral("input-list-drag-mid"), gallery::InputMoment::listDrag},
                  std::pair{QStringLiteral("input-map-selection"), gallery::InputMoment::mapSelection},
                  std::pair{QStringLiteral("input-map-drag-mid"), gallery::InputMoment::mapDrag},
                  std::pair{QStringLiteral("input-list-emptied"), gallery::InputMoment::listEmpty}}) {
                std::unique_ptr<QWidget> input(gallery::buildInputListScene(context, moment));
                ok &= save(input.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
            context.language = lang;
            std::unique_ptr<QWidget> icons(gallery::buildIconScene(context));
            ok &= save(icons.get(), folder, QStringLiteral("target-icons-%1-%2").arg(mode, lang));
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("window"), gallery::DesktopMoment::window},
                  std::pair{QStringLiteral("window-header"), gallery::DesktopMoment::header},
                  std::pair{QStringLiteral("toast"), gallery::DesktopMoment::toast},
                  std::pair{QStringLiteral("toast-long"), gallery::DesktopMoment::toastLong},
                  std::pair{QStringLiteral("toast-action"), gallery::DesktopMoment::toastAction},
                  std::pair{QStringLiteral("tray-menu"), gallery::DesktopMoment::trayMenu}}) {
                std::unique_ptr<QWidget> scene(gallery::buildDesktopScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            // This language is the one shown in the editor, not the one of the interface, which is
            // lang. Three of them in two layouts and four interface languages give 24 images per
            // brightness.
            for (const auto& [name, language] : {std::pair{QStringLiteral("yaml"), Language::yaml},
                                                 std::pair{QStringLiteral("javascript"), Language::javaScript},
                                                 std::pair{QStringLiteral("json"), Language::json}}) {
                // The layout goes before the mode in the name, as in editor-yaml-mobile-light-en,
                // so a filter of "yaml-mobile" gets one layout in both modes and all languages.
                for (const bool mobile : {true, false}) {
                    std::unique_ptr<QWidget> scene(gallery::buildEditorScene(context, language, mobile));
                    ok &= save(scene.get(), folder,
                               QStringLiteral("editor-%1-%2-%3-%4")
                                   .arg(name, mobile ? QStringLiteral("mobile") : QStringLiteral("wide"), mode, lang));
                }
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            for (const auto& [name, moment] : {std::pair{QStringLiteral("profiles"), gallery::ProfilesMoment::list},
                                               std::pair{QStringLiteral("profiles-menu"), gallery::ProfilesMoment::menu},
                                               std::pair{QStringLiteral("profiles-sort"), gallery::ProfilesMoment::sort},
                                               std::pair{QStringLiteral("profiles-add"), gallery::ProfilesMoment::add},
                                               std::pair{QStringLiteral("profile-edit-errors"), gallery::ProfilesMoment::edit},
                                               std::pair{QStringLiteral("profile-preview"), gallery::ProfilesMoment::preview}}) {
                std::unique_ptr<QWidget> scene(gallery::buildProfilesScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            // The empty variant runs the same builder with no log lines, and the file name is the
            // only place that tells the two apart.
            for (const auto& [name, empty] : {std::pair{QStringLiteral("logs"), false},
                                              std::pair{QStringLiteral("logs-empty"), true}}) {
                std::unique_ptr<QWidget> scene(gallery::buildLogsScene(context, empty));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("connections"), gallery::TrackerMoment::connections},
                  std::pair{QStringLiteral("connections-empty"), gallery::TrackerMoment::connectionsEmpty},
                  std::pair{QStringLiteral("connection-detail"), gallery::TrackerMoment::detail},
                  std::pair{QStringLiteral("requests"), gallery::TrackerMoment::requests},
                  std::pair{QStringLiteral("requests-empty"), gallery::TrackerMoment::requestsEmpty},
                  std::pair{QStringLiteral("resources"), gallery::TrackerMoment::resources},
                  std::pair{QStringLiteral("resources-url-dialog"), gallery::TrackerMoment::urlDialog}}) {
                std::unique_ptr<QWidget> scene(gallery::buildTrackerScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("dashboard"), gallery::DashboardMoment::full},
                  std::pair{QStringLiteral("dashboard-edit"), gallery::DashboardMoment::edit},
                  std::pair{QStringLiteral("dashboard-add"), gallery::DashboardMoment::addSheet},
                  std::pair{QStringLiteral("dashboard-suspended"), gallery::DashboardMoment::suspended}}) {
                std::unique_ptr<QWidget> scene(gallery::buildDashboardScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            // This scene and the proxy cards below are declared directly in the language loop, so
            // both stay alive until the round ends, while the proxy pages after them are built.
            // The scenes in the inner loops are deleted one by one.
            std::unique_ptr<QWidget> dashboardStates(gallery::buildDashboardStatesScene(context));
            ok &= save(dashboardStates.get(), folder, QStringLiteral("dashboard-states-%1-%2").arg(mode, lang));
            std::unique_ptr<QWidget> cards(gallery::buildProxyCardsScene(context));
            ok &= save(cards.get(), folder, QStringLiteral("proxy-cards-%1-%2").arg(mode, lang));
            // The flag becomes a word in the file name: false is saved as proxies-setting-tab and
            // true as proxies-setting-list.
            for (const bool list : {false, true}) {
                std::unique_ptr<QWidget> sheet(gallery::buildProxiesSettingScene(context, list));
                ok &= save(sheet.get(), folder,
                           QStringLiteral("proxies-setting-%1-%2-%3")
                               .arg(list ? QStringLiteral("list") : QStringLiteral("tab"), mode, lang));
            }
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("proxies-page-tabs"), gallery::ProxiesPageMoment::tabs},
                  std::pair{QStringLiteral("proxies-page-group-sheet"), gallery::ProxiesPageMoment::groupSheet},
                  std::pair{QStringLiteral("proxies-page-empty"), gallery::ProxiesPageMoment::empty},
                  std::pair{QStringLiteral("proxies-page-providers"), gallery::ProxiesPageMoment::providers}}) {
                std::unique_ptr<QWidget> scene(gallery::buildProxiesPageScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            // The pushed and standard entries use the same icon style and differ only in the flag,
            // so comparing those two images shows what the flag alone changes.
            for (const auto& [name, style, pushed] :
                 {std::tuple{QStringLiteral("proxies-list-pushed"), ProxiesIconStyle::standard, true},
                  std::tuple{QStringLiteral("proxies-list-standard"), ProxiesIconStyle::standard, false},
                  std::tuple{QStringLiteral("proxies-list-icon"), ProxiesIconStyle::icon, false},
                  std::tuple{QStringLiteral("proxies-list-none"), ProxiesIconStyle::none, false}}) {
                std::unique_ptr<QWidget> scene(gallery::buildProxiesListScene(context, style, pushed));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                                    QStringLiteral("ru")}) {
            context.language = lang;
            // The name standard-override here and override-standard in the next block belong to
            // different builders, so use the full name to filter for one of them. The word
            // "standard" alone matches both, and proxies-list-standard as well.
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("rule-dialog-add"), gallery::RulesMoment::dialogAdd},
                  std::pair{QStringLiteral("rule-dialog-edit"), gallery::RulesMoment::dialogEdit},
                  std::pair{QStringLiteral("added-rules"), gallery::RulesMoment::global},
                  std::pair{QStringLiteral("added-rules-selection"), gallery::RulesMoment::globalSelection},
                  std::pair{QStringLiteral("added-rules-drag-mid"), gallery::RulesMoment::globalDrag},
                  std::pair{QStringLiteral("standard-override"), gallery::RulesMoment::standard},
                  std::pair{QStringLiteral("global-rule-switches"), gallery::RulesMoment::switches}}) {
                std::unique_ptr<QWidget> scene(gallery::buildRulesScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            // Nine scenes from one builder. The filter "group-sheet" finds the two sheets here and
            // also proxies-page-group-sheet from the loop above.
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("override-standard"), gallery::OverwriteMoment::standard},
                  std::pair{QStringLiteral("override-script"), gallery::OverwriteMoment::script},
                  std::pair{QStringLiteral("override-custom"), gallery::OverwriteMoment::custom},
                  std::pair{QStringLiteral("scripts-selection"), gallery::OverwriteMoment::scripts},
                  std::pair{QStringLiteral("script-editor"), gallery::OverwriteMoment::editor},
                  std::pair{QStringLiteral("custom-groups"), gallery::OverwriteMoment::groups},
                  std::pair{QStringLiteral("group-sheet-side"), gallery::OverwriteMoment::groupSide},
                  std::pair{QStringLiteral("group-sheet-bottom-mid"), gallery::OverwriteMoment::groupBottomMid},
                  std::pair{QStringLiteral("group-icon"), gallery::OverwriteMoment::icon}}) {
                std::unique_ptr<QWidget> scene(gallery::buildOverwriteScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            // Each editor name is the beginning of its picker name, so "group-member-proxies"
            // selects both; add the mode, as in "group-member-proxies-light", to get the editor
            // alone.
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("group-member-proxies"), gallery::GroupMembersMoment::proxiesEditor},
                  std::pair{QStringLiteral("group-member-providers"), gallery::GroupMembersMoment::providersEditor},
                  std::pair{QStringLiteral("group-member-proxies-picker"), gallery::GroupMembersMoment::proxiesPicker},
                  std::pair{QStringLiteral("group-member-providers-picker"),
                            gallery::GroupMembersMoment::providersPicker},
                  std::pair{QStringLiteral("group-member-picker-empty"), gallery::GroupMembersMoment::pickerEmpty}}) {
                std::unique_ptr<QWidget> scene(gallery::buildGroupMembersScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
            // "custom-rules" picks just the list, because the other seven names go on with a
            // hyphen after custom-rule; "custom-rule" picks all eight.
            for (const auto& [name, moment] :
                 {std::pair{QStringLiteral("custom-rules"), gallery::CustomRulesMoment::list},
                  std::pair{QStringLiteral("custom-rule-match"), gallery::CustomRulesMoment::editorMatch},
                  std::pair{QStringLiteral("custom-rule-rule-set"), gallery::CustomRulesMoment::editorRuleSet},
                  std::pair{QStringLiteral("custom-rule-sub-rule"), gallery::CustomRulesMoment::editorSubRule},
                  std::pair{QStringLiteral("custom-rule-kind-picker"), gallery::CustomRulesMoment::pickerKind},
                  std::pair{QStringLiteral("custom-rule-target-picker"), gallery::CustomRulesMoment::pickerTarget},
                  std::pair{QStringLiteral("custom-rule-set-picker"), gallery::CustomRulesMoment::pickerRuleSet},
                  std::pair{QStringLiteral("custom-rule-empty-picker"), gallery::CustomRulesMoment::pickerEmpty}}) {
                std::unique_ptr<QWidget> scene(gallery::buildCustomRulesScene(context, moment));
                ok &= save(scene.get(), folder, QStringLiteral("%1-%2-%3").arg(name, mode, lang));
            }
        }
        // Reached only when no settings prefix is given, so the full set of pages is written,
        // unless the filter in save leaves some out.
        renderSettings(mode);
        // The call above leaves ru in the context; this puts English back before the next
        // brightness begins.
        context.language = QStringLiteral("en");
    }
    // Skipped scenes count as saved, so a filter that matches nothing also ends with 0. A result
    // of 1 means at least one file could not be written, and its path is on a FAILED line in the
    // output.
    return ok ? 0 : 1;
}
