#pragma once

#include "common/frame_clock.h"
#include "common/scheduler.h"

#include "enum/enums.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tessarin {
class ImageCache;
struct ServiceViewPorts;
}

namespace tessarin::gallery {

// What a scene needs from the gallery: its language and the clock to move.
struct SceneContext {
    QString language;  // "en" or "zh"
    std::function<void(std::chrono::milliseconds)> advance;
    // The scheduler `advance` moves; null when the gallery runs live.
    Scheduler* scheduler = nullptr;
};

// Stock widgets beside the painted components, in the context's language
// (a catalogue name: "en", "zh_CN", "ja", "ru").
QWidget* buildStockScene(const SceneContext& context);

// Roles, type scale, shapes, state layers and elevations.
QWidget* buildTokenSheet(const SceneContext& context);

// The animated components; `phase` is how far into their motion they are
// shown (0: at rest before any change).
QWidget* buildComponentScene(const SceneContext& context, std::chrono::milliseconds phase);

// The segmented tab bar at rest and sliding (`phase` into the slide) and the donut chart.
QWidget* buildChartScene(const SceneContext& context, std::chrono::milliseconds phase);

// The home shell `width` wide at rest, with a page pushed from the page in
// view, or with a dialog, `phase` into the motion; `installLink` shows the
// dialog of an install link in the context's language.
enum class ShellMoment { rest, pushed, dialog, installLink };
QWidget* buildShellScene(const SceneContext& context, int width, ShellMoment moment, std::chrono::milliseconds phase);

// A side sheet on the wide shell, a bottom sheet with a floating header
// over scrolled content on the narrow one, a popup menu with danger and
// disabled entries, or its sub-menu `phase` into the slide.
enum class SheetMoment { sideSheet, bottomSheet, popup, subMenu };
QWidget* buildSheetScene(const SceneContext& context, SheetMoment moment, std::chrono::milliseconds phase);

// The dashboard grid: a plain grid of mixed spans, or the editable grid
// `phase` into its shake or into the glide after a deletion.
enum class GridMoment { rest, shake, glide };
QWidget* buildGridScene(const SceneContext& context, GridMoment moment, std::chrono::milliseconds phase);

// Cards in their states, chips, buttons, the floating button both ways and
// the small display pieces.
QWidget* buildKitScene(const SceneContext& context);

// A page scaffold at rest, or searching with keyword chips, the progress
// line and the floating button collapsed.
QWidget* buildScaffoldScene(const SceneContext& context, bool searching);

// The editor page with a sample of the grammar and the find panel open.
QWidget* buildEditorScene(const SceneContext& context, Language language, bool mobile);

// The start-up error screen, optionally just after a copy.
QWidget* buildErrorScene(const SceneContext& context, bool copied);

// The update dialogs over a page: forced, with long notes, and the check's
// result when up to date or failed, in the context's language.
enum class UpdateMoment { forced, notes, upToDate, checkError };
QWidget* buildUpdateScene(const SceneContext& context, UpdateMoment moment);

// The sign-in, registration and password-reset pages, empty or with an
// error banner and field messages, and the captcha dialog waiting or after
// the browser failed to open. Their texts are fixed Chinese in every language.
enum class AuthMoment {
    loginEmpty,
    loginError,
    loginErrorEdited,  // typed on after a refusal: the form stays where it was
    registerEmpty,
    registerError,
    registerFirstWindow,  // the whole form in the first 1024 by 768 window
    resetEmpty,
    resetError,
    captcha,
    captchaError
};
QWidget* buildAuthScene(const SceneContext& context, AuthMoment moment);

// What the running application shows of its state: the exhausted-plan
// dialog, the list of failed profile updates, and the pre-release banner,
// over a page, in the context's language.
enum class AppStateMoment { exhausted, failedUpdates, preRelease };
QWidget* buildAppStateScene(const SceneContext& context, AppStateMoment moment);

// The start stage's loading, error and forced-update screens.
enum class SplashMoment { loading, error, forcedUpdate };
QWidget* buildSplashScene(const SceneContext& context, SplashMoment moment);

// Selection controls in their states and sections in the three styles with
// every kind of row.
QWidget* buildListScene(const SceneContext& context);

// One value dialog over a narrow window.
enum class DialogMoment { input, inputSuffix, add, options };
QWidget* buildDialogScene(const SceneContext& context, DialogMoment moment);

// A settings row growing into its page, `phase` into the open container.
QWidget* buildOpenContainerScene(const SceneContext& context, std::chrono::milliseconds phase);

// Each empty-state illustration with its label, and one whose picture is missing.
QWidget* buildEmptyStateScene(const SceneContext& context);

// The list and map input pages: with a selection, with the first row held
// and dragged below the third, or (list) with every row deleted.
enum class InputMoment { listSelection, listDrag, mapSelection, mapDrag, listEmpty };
QWidget* buildInputListScene(const SceneContext& context, InputMoment moment);

// Group icons in their states at three sizes.
QWidget* buildIconScene(const SceneContext& context);

// The window's title bar, a notice (short, cut after three lines, or with
// an action) over a page, or the tray menu with the tray icons, in the
// context's language ("en", "zh_CN", "ja" or "ru").
enum class DesktopMoment { window, header, toast, toastLong, toastAction, trayMenu };
QWidget* buildDesktopScene(const SceneContext& context, DesktopMoment moment);

// Proxy cards of the three types in every delay state, selected and marked.
QWidget* buildProxyCardsScene(const SceneContext& context);
// The proxies settings sheet in the tab or the list layout.
QWidget* buildProxiesSettingScene(const SceneContext& context, bool listLayout);
// The proxies page with overflowing tabs, with the group sheet open, without
// groups, or with the providers sheet (one provider syncing).
enum class ProxiesPageMoment { tabs, groupSheet, empty, providers };
QWidget* buildProxiesPageScene(const SceneContext& context, ProxiesPageMoment moment);
// The list layout with folded and unfolded groups in an icon style, at rest
// or with the pinned header mid-push.
QWidget* buildProxiesListScene(const SceneContext& context, ProxiesIconStyle iconStyle, bool pushed);

// The service view kit in the service palette: the four kinds of snack bar
// side by side, the destructive confirmation, the progress overlay, and a
// notice's guarded rich text in the service dialog.
enum class ServiceKitMoment { snackBars, confirm, progress, richText };
QWidget* buildServiceKitScene(const SceneContext& context, ServiceKitMoment moment);

// The service home page beside the desktop sidebar (not connected,
// connected, with the proxies' loading strip) and alone on a narrow window.
enum class ServiceHomeMoment { disconnected, connected, loadingStrip, narrow };
QWidget* buildServiceHomeScene(const SceneContext& context, ServiceHomeMoment moment);

// The notice banner (one notice, and paged), the popup and the detail with
// a picture, the three plan-card previews, and the benefit sheet with HTML
// and with benefit rows.
enum class NoticePlanMoment { banners, popup, detail, previews, sheetHtml, sheetRows };
QWidget* buildNoticePlanScene(const SceneContext& context, NoticePlanMoment moment);
// A picture served on the loopback address and the image cache that
// fetches it, for scenes with remote pictures; kept for the gallery's run.
struct ScenePicture {
    QString url;
    ImageCache* cache = nullptr;
};
ScenePicture scenePicture();
// The traffic log with the chart's tooltip and its empty state; the ticket
// list, a ticket's conversation with a picture, and the creation dialog.
enum class SupportMoment { trafficChart, trafficEmpty, tickets, ticketDetail, ticketCreate };
QWidget* buildSupportScene(const SceneContext& context, SupportMoment moment);
// The ports of a service scene: a panel client without a panel (every call
// fails at once), a recording launcher; kept for the gallery's run.
ServiceViewPorts& serviceScenePorts(const SceneContext& context);

// The payment waiting dialog of each launcher side by side, waiting, on a
// machine without a browser (the address offered to copy) or
// paid; the purchase sheet with an accepted coupon or with its errors; the
// payment method dialog.
enum class PaymentMoment { waiting, paid, noBrowser, sheetCoupon, sheetError, methodDialog };
QWidget* buildPaymentScene(const SceneContext& context, PaymentMoment moment);
// The account page beside the sidebar: with a plan and every menu row, with
// no usage, its error view, and the logout's confirmation and progress.
// loaded601 and loaded700: the loaded page in windows 601 and 700 wide, the
// narrowest ones with the sidebar.
enum class AccountMoment { loaded, noUsage, error, logoutConfirm, logoutProgress, loaded601, loaded700 };
QWidget* buildAccountScene(const SceneContext& context, AccountMoment moment);
// The invitation page: its overview, its records with more to load, the
// transfer and withdrawal dialogs, and the overview with withdrawal closed.
enum class InviteMoment { overview, records, transfer, withdraw, closed };
QWidget* buildInviteScene(const SceneContext& context, InviteMoment moment);
// The orders page with a card of each status, empty, and asking before a
// cancel; the traffic reset's payment sheet with its amount pending or known.
enum class OrdersMoment { list, empty, cancelConfirm, resetPending, resetAmount };
QWidget* buildOrdersScene(const SceneContext& context, OrdersMoment moment);
// The wallet, its custom amount dialog, the deposit order page and the
// gift card dialog while it redeems.
enum class WalletMoment { wallet, customAmount, depositOrder, giftCardBusy };
QWidget* buildWalletScene(const SceneContext& context, WalletMoment moment);

// The plans page beside the sidebar, alone 700 and 480 wide, with a
// chosen period on a highlighted card, loading, failed and empty.
enum class PlansMoment { wide, medium, narrow, highlighted, loading, error, empty };
QWidget* buildPlansScene(const SceneContext& context, PlansMoment moment);

// The profile list with its cards, with a card's menu and its sub-menu open,
// the sort sheet, the add sheet, the edit page after a refused save, and a
// read-only preview.
enum class ProfilesMoment { list, menu, sort, add, edit, preview };
QWidget* buildProfilesScene(const SceneContext& context, ProfilesMoment moment);

// The logs page with lines of every level, or empty.
QWidget* buildLogsScene(const SceneContext& context, bool empty);

// The connections and requests pages with rows and empty, a connection's
// detail sheet, the resources page and its address dialog.
enum class TrackerMoment { connections, connectionsEmpty, detail, requests, requestsEmpty, resources, urlDialog };
QWidget* buildTrackerScene(const SceneContext& context, TrackerMoment moment);

// The dashboard with every card running, in edit mode mid-shake, with the
// add sheet open, or with the start button suspended; and the cards, the
// core status and the start button in their other states.
enum class DashboardMoment { full, edit, addSheet, suspended };
QWidget* buildDashboardScene(const SceneContext& context, DashboardMoment moment);
QWidget* buildDashboardStatesScene(const SceneContext& context);

// The tools page and the settings pages it opens; the port dialog with
// errors; the theme page with the text scale off and on; the tools page
// with its "Other" section, the hot keys with the recorder open and the
// developer page.
enum class SettingsMoment {
    tools,
    advanced,
    network,
    dns,
    onDemand,
    onDemandEmpty,
    config,
    portError,
    application,
    themeOff,
    themeOn,
    toolsDeveloper,
    hotKeys,
    hotKeyRecorder,
    developer,
    // The tools page under its diagnostic log sheet.
    toolsSheet
};
QWidget* buildSettingsScene(const SceneContext& context, SettingsMoment moment);

// The rule dialog adding a rule or editing one with parameters; the global
// added rules page with rows in every status colour, with a selection or a
// row mid-drag; the standard override's rules and its global rule switches.
enum class RulesMoment { dialogAdd, dialogEdit, global, globalSelection, globalDrag, standard, switches };
QWidget* buildRulesScene(const SceneContext& context, RulesMoment moment);

// The custom rules page, the rule sheet's editor for three kinds, and its
// pickers (the empty one is the sub-rule picker of a profile without any).
enum class CustomRulesMoment {
    list,
    editorMatch,
    editorRuleSet,
    editorSubRule,
    pickerKind,
    pickerTarget,
    pickerRuleSet,
    pickerEmpty
};
QWidget* buildCustomRulesScene(const SceneContext& context, CustomRulesMoment moment);

// The override editor page in each mode, the scripts page with a selection
// and the code editor opened for a script.
// The custom groups moments: the list with an invalid row, the group editor
// in a side sheet, in a bottom sheet while the icon page slides in, and the
// icon page.
enum class OverwriteMoment { standard, script, custom, scripts, editor, groups, groupSide, groupBottomMid, icon };
QWidget* buildOverwriteScene(const SceneContext& context, OverwriteMoment moment);

// The member pages of a custom proxy group: each editor with an invalid row
// and a row mid-dismiss, each picker, and the picker with nothing to offer.
enum class GroupMembersMoment { proxiesEditor, providersEditor, proxiesPicker, providersPicker, pickerEmpty };
QWidget* buildGroupMembersScene(const SceneContext& context, GroupMembersMoment moment);

}  // namespace tessarin::gallery
