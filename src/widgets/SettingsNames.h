#pragma once
// Every name under which a window keeps its values in the settings. Values
// are strings: integers in decimal, Booleans "1" or "0".
namespace vm::settings {

inline constexpr const char* kOrganization = "Velmora";
inline constexpr const char* kApplication = "Velmora";

// Sections.
inline constexpr const char* kWindow = "Window";
inline constexpr const char* kSetting = "Setting";

// Position and size of one window, in section "Window".
struct GeometryNames {
    const char* left;
    const char* top;
    const char* width;
    const char* height;
};

// The main window.
inline constexpr GeometryNames kMainGeometry = {"fmDirore.Left", "fmDirore.Top", "fmDirore.Width",
                                                "fmDirore.Height"};
inline constexpr const char* kPanelList = "fmDirore.PanelList";
inline constexpr const char* kPanelTree = "fmDirore.PanelTree";
// Section "Window": the width of the left pane (tree and tabs).
inline constexpr const char* kSplitterMain = "fmDirore.SplitterMain";
inline constexpr const char* kPageCon = "fmDirore.PageCon";
inline constexpr const char* kLabelJikoku = "fmDirore.LabelJikoku";
inline constexpr const char* kLabelHost = "fmDirore.LabelHost";
inline constexpr const char* kLabelSysUser = "fmDirore.LabelSysUser";
inline constexpr const char* kLabelDynamic = "fmDirore.LabelDynamic";
inline constexpr const char* kCurPass = "fmDirore.curPass";
inline constexpr const char* kEdSiteName = "fmDirore.EdSiteName";
inline constexpr const char* kEdNickname = "fmDirore.EdNickname";
inline constexpr const char* kEdInterval = "fmDirore.EdInterval";
inline constexpr const char* kCkStop = "fmDirore.CkStop";
inline constexpr const char* kCkNokosu = "fmDirore.CkNokosu";
inline constexpr const char* kLViewWidth = "fmDirore.LViewWidth";
// "host:port" (plain HTTP) or "https://host[:port]" (HTTPS for every host
// of the account).
inline constexpr const char* kDirectoryHost = "fmDirore.DirectoryHost";
// The public keys the user trusted where the system does not trust a host's
// certificate: "host:port sha256//<base64>" items separated by ",".
inline constexpr const char* kPinnedKeys = "fmDirore.PinnedKeys";
// Tests only (shown in no window): a PEM file of the authorities trusted
// instead of the system's.
inline constexpr const char* kCaFile = "fmDirore.CaFile";
// The longest one request may take, in seconds (default 600), however its
// bytes move; beyond it the request fails with the host named.
inline constexpr const char* kRequestDeadline = "fmDirore.RequestDeadline";
// New messages a timer fetch brings are told on the desktop.
inline constexpr const char* kCkTsuuchi = "fmDirore.CkTsuuchi";
// The 設定 tab's pass at start: archive messages older than so many months.
inline constexpr const char* kArchiveAtStart = "fmDirore.CkArchive";
inline constexpr const char* kArchiveMonths = "fmDirore.ArchiveMonths";

// The log window.
inline constexpr GeometryNames kMemoGeometry = {"fmFormMemo.Left", "fmFormMemo.Top",
                                                "fmFormMemo.Width", "fmFormMemo.Height"};
inline constexpr const char* kMemoYokushi = "fmFormMemo.Yokushi";

// The compose window.
inline constexpr GeometryNames kNewMsgGeometry = {"fmRjNew.Left", "fmRjNew.Top", "fmRjNew.Width",
                                                  "fmRjNew.Height"};
inline constexpr const char* kNewMsgAtesaki = "fmRjNew.EditAtesaki";
// The stamp of a message the compose window held unsent when the program
// ended and that was kept in 草稿; told once at the next start.
inline constexpr const char* kNewMsgKeptDraft = "fmRjNew.KeptDraft";
// The most the service takes in one request, in bytes, and the host whose
// last refusal of a larger one named it ("<bytes>@<host>"); a successful
// account check forgets it.
inline constexpr const char* kNewMsgSendLimit = "fmRjNew.SendLimit";
// A send that fails for want of a connection goes to 送信待ち without asking
// (the compose window's オプション → 接続できないときは後で送信).
inline constexpr const char* kNewMsgSendLater = "fmRjNew.SendLater";

// The attachment window.
inline constexpr GeometryNames kTenpuGeometry = {"fmTenpu.Left", "fmTenpu.Top", "fmTenpu.Width",
                                                 "fmTenpu.Height"};

// The most one attachment download may bring, in MiB (default 1024, far above
// the largest message the service takes); a larger one is not saved.
inline constexpr const char* kTenpuDownloadLimit = "fmTenpu.DownloadLimit";

// The claim window.
inline constexpr GeometryNames kClaimGeometry = {"fmClaim.Left", "fmClaim.Top", "fmClaim.Width",
                                                 "fmClaim.Height"};

}  // namespace vm::settings
