#pragma once
// The "Servers" page: the editor of the server list. A list of every server
// with its reliability, and the fields of the one server being edited (site
// name, address, priority, timeout, retry count, unlocked answers accepted),
// with Add, Apply, Delete, Test Server and Help.
//
// Object names, for tests and style sheets: each control is named after what
// it holds or does, in lowerCamelCase, with its kind as the last word
// ("siteNameEdit", "timeoutSpin", "prioritySlider", "ignoreUnlockCheck",
// "addButton", "serverList"). The other pages and dialogs follow the same scheme.

#include "config/server_record.h"
#include "tab_view/c_tab_page.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSlider;

namespace quorvex::ui {

class ReportListView;
class SpinButton;
class DialogTestServer;

class DialogServers : public CTabPage {
    Q_OBJECT

public:
    // Control identifiers that ValidatePage returns for a bad field.
    enum ControlId : int {
        RetryCountId = 1014,
        TimeoutId = 1010,
        SiteNameId = 1007,
        ServerAddressId = 1006,
    };

    // The values of the fields after construction and after a reset.
    static constexpr std::int32_t DefaultRetryCount = 1;
    static constexpr std::int32_t DefaultTimeout = 10; // seconds
    static constexpr std::int32_t DefaultPriority = 5; // 0 (Low) .. 10 (High)

    explicit DialogServers(AppServices& services, QWidget* parent = nullptr);
    ~DialogServers() override;

    int ValidatePage() override;
    // The fields of no server (name and address both blank) never keep the user
    // on this tab: a first start with an empty list must not lock the other tabs.
    bool CanLeavePage() override;
    void initialisePage() override;
    // The list changed underneath the page (a cycle counted its attempts, the
    // service stored an edit): shown again, quietly, when the fields are valid.
    void serversChanged();

    // Rebuilds the list from the server list; selects the row of the server
    // whose name is in the site name field. keepSelection: when no row has that
    // name, the row selected before stays selected (a refresh the user did not
    // ask for must not turn a rename in progress into an "Add").
    void refreshServerList(bool keepSelection = false);

    // How the manual is opened (the desktop's viewer unless a test says otherwise).
    void setManualOpener(std::function<bool(const QUrl&)> opener) {
        m_manualOpener = std::move(opener);
    }
    // Where the program lives, for finding the manual.
    void setProgramDir(QString dir) { m_programDir = std::move(dir); }
    // How the test dialog is run (modally unless a test says otherwise).
    void setTestDialogRunner(std::function<void(DialogTestServer&)> runner) {
        m_testDialogRunner = std::move(runner);
    }

    // The button handlers, as a click runs them.
    void addServer();
    void applyServer();
    void deleteServer();
    void testServer();
    void showHelp();
    // The first start's offer: adds the public pool as a server.
    void addPublicPool();

    // The address (and name) the first-start offer adds.
    static inline const QString PublicPoolAddress = QStringLiteral("pool.ntp.org");

private:
    void buildControls();
    // Takes the fields from the controls: false when a number box holds no
    // number (the user has been told; the fields from that box on are unchanged).
    bool takeFields();
    void showFields();
    void resetServerFields();
    // Stores the fields into the server list (a new server or an update);
    // true when a new server was added.
    bool commitServerFields();
    // The fields of the server being edited, under the given name.
    ServerRecord fieldsAsServer(std::string name) const;
    void selectionChanged();
    void reprioritise();
    bool spinStepAllowed(std::int64_t value, int step, const char* message);
    void selectRowByName(const QString& name);

    // The fields of the server being edited.
    std::int32_t m_retryCount = DefaultRetryCount;
    std::int32_t m_timeout = DefaultTimeout; // seconds
    bool m_ignoreQuality = false;
    bool m_useNts = false; // the record's NTS
    QString m_siteName;
    QString m_serverAddress;
    std::int32_t m_priority = DefaultPriority;

    // The row shown in the fields, so a refused change of row can be undone.
    QString m_shownRowName;
    bool m_refreshing = false;
    int m_priorityAtPress = DefaultPriority; // slider position when the handle was grabbed

    ReportListView* m_list = nullptr;
    QLineEdit* m_siteNameEdit = nullptr;
    QLineEdit* m_serverAddressEdit = nullptr;
    QPushButton* m_testButton = nullptr;
    QSlider* m_prioritySlider = nullptr;
    QCheckBox* m_ignoreUnlockCheck = nullptr;
    QCheckBox* m_useNtsCheck = nullptr;
    QLineEdit* m_timeoutEdit = nullptr;
    SpinButton* m_timeoutSpin = nullptr;
    QLineEdit* m_retryCountEdit = nullptr;
    SpinButton* m_retryCountSpin = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QFrame* m_firstStartHint = nullptr; // shown while the list is empty
    QPushButton* m_addPoolButton = nullptr;

    std::function<bool(const QUrl&)> m_manualOpener;
    QString m_programDir;
    std::function<void(DialogTestServer&)> m_testDialogRunner;
};

} // namespace quorvex::ui
