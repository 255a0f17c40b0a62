#include "pages/dialog_servers.h"

#include "app/message_prompter.h"
#include "app/server_test.h"
#include "app/service_front.h"
#include "config/printable_text.h"
#include "config/server_record.h"
#include "engine/time_query.h"
#include "pages/dialog_status.h"
#include "pages/dialog_test_server.h"
#include "pages/field_exchange.h"
#include "pages/manual_locator.h"
#include "pages/reliability_text.h"
#include "pages/report_list_view.h"
#include "pages/spin_button.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>
#include <exception>
#include <memory>

namespace quorvex::ui {

namespace {

// How long a tooltip stays up, ms.
constexpr int TooltipDurationMs = 10'000;
// The longest row text the page reads back from the list.
constexpr int RowTextLength = 500;

std::string toRecordText(const QString& text) {
    return cutRecordText(text.toStdString());
}

QLineEdit* makeNumberBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Digits only, as typed; a pasted or emptied box is caught by validation.
    box->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setMaxLength(9);
    box->setFixedWidth(48);
    return box;
}

QWidget* numberWithSpin(QWidget* parent, QLineEdit* box, SpinButton* spin) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(box);
    row->addWidget(spin);
    row->addStretch(1);
    spin->setBuddy(box);
    // One up or down from whatever the box holds; the fields are signed 32-bit.
    spin->setRange(0, 2147483647);
    return holder;
}

} // namespace

DialogServers::DialogServers(AppServices& services, QWidget* parent)
    : CTabPage(services, parent),
      m_manualOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_testDialogRunner([](DialogTestServer& dialog) { dialog.exec(); }) {
    setObjectName(QStringLiteral("DialogServers"));
    buildControls();
}

DialogServers::~DialogServers() = default;

void DialogServers::buildControls() {
    // The list of servers: three quarters of the width for the name, the rest
    // for the share of successful attempts.
    m_list = new ReportListView(
        {{QStringLiteral("Servers"), Qt::AlignLeft, [](int w) { return 3 * (w / 4); }},
         {QStringLiteral("Success"), Qt::AlignRight, [](int w) { return w - 3 * (w / 4); }}},
        this);
    m_list->setObjectName(QStringLiteral("serverList"));
    m_list->setMinimumSize(230, 200);

    m_siteNameEdit = new QLineEdit(this);
    m_siteNameEdit->setObjectName(QStringLiteral("siteNameEdit"));
    m_serverAddressEdit = new QLineEdit(this);
    m_serverAddressEdit->setObjectName(QStringLiteral("serverAddressEdit"));
    m_testButton = new QPushButton(QStringLiteral("Test Server "), this);
    m_testButton->setObjectName(QStringLiteral("testServerButton"));
    m_prioritySlider = new QSlider(Qt::Horizontal, this);
    m_prioritySlider->setObjectName(QStringLiteral("prioritySlider"));
    m_prioritySlider->setRange(0, 10);
    m_prioritySlider->setValue(DefaultPriority);
    m_prioritySlider->setTickPosition(QSlider::TicksBelow);
    m_prioritySlider->setTickInterval(1);
    m_prioritySlider->setPageStep(1);
    m_ignoreUnlockCheck = new QCheckBox(QStringLiteral("Ignore NTP Unlock Alarm"), this);
    m_ignoreUnlockCheck->setObjectName(QStringLiteral("ignoreUnlockCheck"));
    m_useNtsCheck = new QCheckBox(QStringLiteral("Use NTS"), this);
    m_useNtsCheck->setObjectName(QStringLiteral("useNtsCheck"));
    m_timeoutEdit = makeNumberBox(this, "timeoutEdit");
    m_timeoutSpin = new SpinButton(this);
    m_timeoutSpin->setObjectName(QStringLiteral("timeoutSpin"));
    m_retryCountEdit = makeNumberBox(this, "retryCountEdit");
    m_retryCountSpin = new SpinButton(this);
    m_retryCountSpin->setObjectName(QStringLiteral("retryCountSpin"));
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setDefault(true);
    m_deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_applyButton = new QPushButton(QStringLiteral("Apply"), this);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    m_helpButton = new QPushButton(QStringLiteral("Help"), this);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));

    // Left: the list and the buttons under it.
    auto* left = new QVBoxLayout();
    auto* listCaption = new QLabel(QStringLiteral("Server List"), this);
    listCaption->setBuddy(m_list);
    // A reader takes no name for a list from its caption.
    m_list->setAccessibleName(listCaption->text());
    left->addWidget(listCaption);
    left->addWidget(m_list, 1);
    // Shown while the list is empty: there is no built-in server, but a new
    // user gets the public pool with one click, and nothing unasked.
    m_firstStartHint = new QFrame(this);
    m_firstStartHint->setObjectName(QStringLiteral("firstStartHint"));
    m_firstStartHint->setFrameShape(QFrame::StyledPanel);
    auto* hintText = new QLabel(
        QStringLiteral("The list has no time server yet. Enter one on the right and click Add, "
                       "or use the public pool of volunteer servers:"),
        m_firstStartHint);
    hintText->setObjectName(QStringLiteral("firstStartHintText"));
    hintText->setWordWrap(true);
    m_addPoolButton =
        new QPushButton(QStringLiteral("Add %1").arg(PublicPoolAddress), m_firstStartHint);
    m_addPoolButton->setObjectName(QStringLiteral("addPoolButton"));
    m_addPoolButton->setAutoDefault(false);
    auto* hint = new QVBoxLayout(m_firstStartHint);
    hint->addWidget(hintText);
    hint->addWidget(m_addPoolButton, 0, Qt::AlignLeft);
    m_firstStartHint->hide();
    left->addWidget(m_firstStartHint);
    auto* buttons = new QGridLayout();
    buttons->addWidget(m_addButton, 0, 0);
    buttons->addWidget(m_deleteButton, 0, 1);
    buttons->addWidget(m_applyButton, 0, 2);
    buttons->addWidget(m_helpButton, 1, 1);
    left->addLayout(buttons);

    // Right: the fields of one server.
    auto* group = new QGroupBox(QStringLiteral("Servers"), this);
    auto* fields = new QVBoxLayout(group);
    // Each caption is its field's buddy, so that a reader announces the field
    // by its caption rather than by the group's title.
    auto* siteNameCaption = new QLabel(QStringLiteral("Site Name"), group);
    siteNameCaption->setBuddy(m_siteNameEdit);
    fields->addWidget(siteNameCaption);
    fields->addWidget(m_siteNameEdit);
    auto* addressCaption = new QLabel(QStringLiteral("Server Address"), group);
    addressCaption->setBuddy(m_serverAddressEdit);
    fields->addWidget(addressCaption);
    fields->addWidget(m_serverAddressEdit);
    fields->addSpacing(4);
    fields->addWidget(m_testButton, 0, Qt::AlignHCenter);
    fields->addSpacing(4);
    auto* priority = new QLabel(QStringLiteral("Priority"), group);
    priority->setAlignment(Qt::AlignCenter);
    priority->setBuddy(m_prioritySlider);
    fields->addWidget(priority);
    fields->addWidget(m_prioritySlider);
    auto* scale = new QHBoxLayout();
    auto* low = new QLabel(QStringLiteral("Low"), group);
    auto* med = new QLabel(QStringLiteral("Med"), group);
    med->setAlignment(Qt::AlignCenter);
    auto* high = new QLabel(QStringLiteral("High"), group);
    high->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    scale->addWidget(low, 1);
    scale->addWidget(med, 1);
    scale->addWidget(high, 1);
    fields->addLayout(scale);
    auto* checks = new QHBoxLayout();
    checks->addWidget(m_ignoreUnlockCheck);
    checks->addWidget(m_useNtsCheck);
    checks->addStretch(1);
    fields->addLayout(checks);
    auto* numbers = new QGridLayout();
    auto* timeoutCaption = new QLabel(QStringLiteral("Timeout (secs)"), group);
    timeoutCaption->setBuddy(m_timeoutEdit);
    auto* retryCaption = new QLabel(QStringLiteral("Retry Count"), group);
    retryCaption->setBuddy(m_retryCountEdit);
    numbers->addWidget(timeoutCaption, 0, 0);
    numbers->addWidget(retryCaption, 0, 1);
    numbers->addWidget(numberWithSpin(group, m_timeoutEdit, m_timeoutSpin), 1, 0);
    numbers->addWidget(numberWithSpin(group, m_retryCountEdit, m_retryCountSpin), 1, 1);
    fields->addLayout(numbers);
    fields->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 1);
    page->addWidget(group, 0);

    const std::pair<QWidget*, const char*> tips[] = {
        {m_list, "List of servers and their reliability."},
        {m_applyButton, "Click here to apply changes."},
        {m_addButton, "Click here to add a new server."},
        {m_deleteButton, "Click here to delete selected server."},
        {m_testButton,
         "Click here to test the server (sets the time when it answers within the limit.)"},
        {m_siteNameEdit, "Name of site."},
        {m_serverAddressEdit, "Address of the server."},
        {m_prioritySlider, "Sets the order in which servers are tried."},
        {m_ignoreUnlockCheck, "Accept an unlocked server time update."},
        {m_useNtsCheck, "Authenticate the server and its replies (Network Time Security)."},
        {m_timeoutEdit, "How long before giving up on server."},
        {m_timeoutSpin, "How long before giving up on server."},
        {m_retryCountEdit, "How many times to try, for this particular server."},
        {m_retryCountSpin, "How often to try."},
        {m_addPoolButton, "Adds pool.ntp.org, the public pool of volunteer time servers."},
    };
    for (const auto& [widget, text] : tips) {
        widget->setToolTip(QString::fromLatin1(text));
        widget->setToolTipDuration(TooltipDurationMs);
    }

    m_timeoutSpin->setFieldName(QStringLiteral("Timeout in seconds"));
    m_retryCountSpin->setFieldName(QStringLiteral("Retry Count"));

    m_retryCountSpin->setStepFilter([this](std::int64_t value, int step) {
        return spinStepAllowed(value, step, "Cannot set number of attempts to less than 0.");
    });
    m_timeoutSpin->setStepFilter([this](std::int64_t value, int step) {
        return spinStepAllowed(value, step,
                               "Cannot set number of attempts to less than one second.");
    });

    connect(m_addButton, &QPushButton::clicked, this, &DialogServers::addServer);
    connect(m_applyButton, &QPushButton::clicked, this, &DialogServers::applyServer);
    connect(m_deleteButton, &QPushButton::clicked, this, &DialogServers::deleteServer);
    connect(m_testButton, &QPushButton::clicked, this, &DialogServers::testServer);
    connect(m_helpButton, &QPushButton::clicked, this, &DialogServers::showHelp);
    connect(m_addPoolButton, &QPushButton::clicked, this, &DialogServers::addPublicPool);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &DialogServers::selectionChanged);
    // Only a drag of the handle re-prioritises at once; keyboard and clicks
    // on the groove are stored with the next commit.
    connect(m_prioritySlider, &QSlider::sliderPressed, this,
            [this] { m_priorityAtPress = m_prioritySlider->value(); });
    connect(m_prioritySlider, &QSlider::sliderReleased, this, [this] {
        // A click on the handle that does not move it is no drag.
        if (m_prioritySlider->value() != m_priorityAtPress) {
            reprioritise();
        }
    });

    showFields();
}

void DialogServers::initialisePage() {
    showFields();
    m_list->clear();
    m_prioritySlider->setRange(0, 10);
    m_prioritySlider->setValue(DefaultPriority);
    front().refreshServers();
    refreshServerList();
    // The service's list (or the cycle's counts in it) changed.
    connect(&front(), &ServiceFront::serversChanged, this, &DialogServers::serversChanged,
            Qt::UniqueConnection);
    if (m_list->rowCount() > 0) {
        // The selection change shows the first server in the fields.
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->topLevelItem(0)->setSelected(true);
        m_list->setFocus();
    } else {
        m_siteNameEdit->setFocus();
    }
}

bool DialogServers::takeFields() {
    FieldExchange exchange(this, services().prompter);
    exchange.setQuiet(quietValidation());
    std::int32_t retryCount = m_retryCount;
    std::int32_t timeout = m_timeout;
    if (!exchange.signedField(m_retryCountEdit, retryCount)) {
        return false;
    }
    m_retryCount = retryCount;
    if (!exchange.signedField(m_timeoutEdit, timeout)) {
        return false;
    }
    m_timeout = timeout;
    m_ignoreQuality = m_ignoreUnlockCheck->isChecked();
    m_useNts = m_useNtsCheck->isChecked();
    m_siteName = m_siteNameEdit->text();
    m_serverAddress = m_serverAddressEdit->text();
    m_priority = m_prioritySlider->value();
    return true;
}

void DialogServers::showFields() {
    m_retryCountEdit->setText(QString::number(m_retryCount));
    m_timeoutEdit->setText(QString::number(m_timeout));
    m_ignoreUnlockCheck->setChecked(m_ignoreQuality);
    m_useNtsCheck->setChecked(m_useNts);
    m_siteNameEdit->setText(m_siteName);
    m_serverAddressEdit->setText(m_serverAddress);
    m_prioritySlider->setValue(m_priority);
}

void DialogServers::resetServerFields() {
    m_retryCount = DefaultRetryCount;
    m_timeout = DefaultTimeout;
    m_ignoreQuality = false;
    m_useNts = false;
    m_siteName.clear();
    m_serverAddress.clear();
    m_priority = DefaultPriority;
}

bool DialogServers::CanLeavePage() {
    if (m_siteNameEdit->text().trimmed().isEmpty() &&
        m_serverAddressEdit->text().trimmed().isEmpty()) {
        return true;
    }
    return CTabPage::CanLeavePage();
}

int DialogServers::ValidatePage() {
    // A box that holds no number reads as 0, like an empty one.
    const auto number = [](const QLineEdit* box) {
        bool converted = false;
        const int value = box->text().trimmed().toInt(&converted, 10);
        return converted ? value : 0;
    };
    const QString mustBePositive = QStringLiteral("Please enter an integer value greater than 0.");
    if (number(m_retryCountEdit) <= 0) {
        reportInvalidField(m_retryCountEdit, QStringLiteral("Bad value for number of attempts."),
                           mustBePositive);
        return RetryCountId;
    }
    if (number(m_timeoutEdit) <= 0) {
        reportInvalidField(m_timeoutEdit, QStringLiteral("Bad value for timeout."), mustBePositive);
        return TimeoutId;
    }
    if (m_siteNameEdit->text().isEmpty()) {
        reportInvalidField(m_siteNameEdit, QStringLiteral("Bad value for the server name."),
                           QStringLiteral("The server name cannot be blank."));
        return SiteNameId;
    }
    if (m_serverAddressEdit->text().isEmpty()) {
        reportInvalidField(m_serverAddressEdit, QStringLiteral("Bad value for the server address."),
                           QStringLiteral("The server address cannot be blank."));
        return ServerAddressId;
    }
    // Two names that differ only in a control character would become one
    // record at the next save; a cut address would name another server.
    if (hasControlCharacters(m_siteNameEdit->text().toStdString())) {
        reportInvalidField(m_siteNameEdit, QStringLiteral("Bad value for the server name."),
                           QStringLiteral("The server name cannot contain control characters."));
        return SiteNameId;
    }
    const QString address = m_serverAddressEdit->text().trimmed();
    if (hasControlCharacters(address.toStdString())) {
        reportInvalidField(m_serverAddressEdit, QStringLiteral("Bad value for the server address."),
                           QStringLiteral("The server address cannot contain control characters."));
        return ServerAddressId;
    }
    if (toRecordText(address) != address.toStdString()) {
        reportInvalidField(m_serverAddressEdit, QStringLiteral("Bad value for the server address."),
                           QStringLiteral("The server address cannot be longer than %1 characters.")
                               .arg(ServerRecord::MaxTextLength));
        return ServerAddressId;
    }
    if (!address.isEmpty() && !parseServerEndpoint(address.toStdString())) {
        reportInvalidField(
            m_serverAddressEdit, QStringLiteral("Bad value for the server address."),
            QStringLiteral(
                "Please enter a host name or an address, optionally followed by :port."));
        return ServerAddressId;
    }
    return takeFields() ? 0 : RetryCountId;
}

bool DialogServers::commitServerFields() {
    QString key = m_siteName.trimmed();
    if (key.isEmpty()) {
        // A server without a name is kept under its address.
        m_siteName = m_serverAddress;
        key = m_siteName.trimmed();
    }
    if (key.isEmpty()) {
        // Neither a name nor an address: nothing anybody could find again.
        return false;
    }
    // Names and addresses are stored without surrounding blanks, so that the
    // server can be found again by the name the list shows.
    return front().setServer(fieldsAsServer(toRecordText(key)));
}

ServerRecord DialogServers::fieldsAsServer(std::string name) const {
    ServerRecord record;
    record.IgnoreQuality = m_ignoreQuality ? 1 : 0;
    record.NTS = m_useNts ? 1 : 0;
    record.RetryCount = m_retryCount;
    record.Priority = m_priority;
    record.Timeout = m_timeout;
    record.ServerAddress = toRecordText(m_serverAddress.trimmed());
    record.ServerName = std::move(name);
    return record;
}

void DialogServers::refreshServerList(bool keepSelection) {
    const int previousRow = m_list->selectedRow();
    const QString previous = previousRow >= 0 ? m_list->cellText(previousRow, 0) : QString();
    m_refreshing = true;
    m_list->clear();
    QTreeWidgetItem* selected = nullptr;
    QTreeWidgetItem* kept = nullptr;
    for (const ServerRecord& record : front().servers()) {
        const QString name = QString::fromStdString(record.ServerName);
        QTreeWidgetItem* item = m_list->appendRow(
            {name, serversPageSuccessText(record.NumberOfAttempts, record.NumberOfSuccess)});
        if (!selected && name == m_siteName) {
            selected = item;
        }
        if (keepSelection && !kept && !previous.isEmpty() && name == previous) {
            kept = item;
        }
    }
    if (!selected) {
        selected = kept;
    }
    if (selected) {
        m_list->setCurrentItem(selected);
        selected->setSelected(true);
        if (selected != kept) {
            m_shownRowName = selected->text(0);
        }
    } else {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    m_firstStartHint->setVisible(m_list->rowCount() == 0);
    m_refreshing = false;
}

void DialogServers::addPublicPool() {
    ServerRecord record;
    record.ServerName = PublicPoolAddress.toStdString();
    record.ServerAddress = PublicPoolAddress.toStdString();
    record.Priority = DefaultPriority;
    record.Timeout = DefaultTimeout;
    record.RetryCount = DefaultRetryCount;
    // Fields the user has begun to fill in stay as they are; blank ones show
    // the new server, as a click on its row would.
    const bool fieldsBlank = m_siteNameEdit->text().trimmed().isEmpty() &&
                             m_serverAddressEdit->text().trimmed().isEmpty();
    front().setServer(record);
    if (fieldsBlank) {
        m_siteName = PublicPoolAddress;
        m_serverAddress = PublicPoolAddress;
        m_priority = record.Priority;
        m_timeout = record.Timeout;
        m_retryCount = record.RetryCount;
        m_ignoreQuality = false;
        showFields();
        m_shownRowName = PublicPoolAddress;
    }
    refreshServerList();
    m_list->setFocus();
}

void DialogServers::selectRowByName(const QString& name) {
    m_refreshing = true;
    m_list->clearSelection();
    for (int i = 0; i < m_list->rowCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (!name.isEmpty() && item->text(0) == name) {
            m_list->setCurrentItem(item);
            item->setSelected(true);
            break;
        }
    }
    m_refreshing = false;
}

void DialogServers::addServer() {
    if (!IsPageValid()) {
        return;
    }
    commitServerFields();
    resetServerFields();
    refreshServerList();
}

void DialogServers::applyServer() {
    if (!IsPageValid()) {
        return;
    }
    const int row = m_list->selectedRow();
    if (row < 0) {
        addServer();
        return;
    }
    const QString rowText = m_list->cellText(row, 0).left(RowTextLength);
    m_siteName = m_siteName.trimmed();
    if (m_siteName.isEmpty()) {
        m_siteName = m_serverAddress.trimmed();
    }
    // Renaming onto the name of another server would give two servers one
    // name; that server is updated instead, as "Add" does.
    if (!front().renameServer(rowText.toStdString(), toRecordText(m_siteName))) {
        // The server of the row is gone (the list was reloaded meanwhile).
        addServer();
        return;
    }
    refreshServerList();
    commitServerFields();
    if (services().statusPage) {
        services().statusPage->refreshServerStatus();
    }
}

void DialogServers::deleteServer() {
    if (!takeFields()) {
        return;
    }
    const QString key = m_siteName.trimmed();
    if (key.isEmpty() || !front().server(key.toStdString())) {
        front().showStatus("Could not find entry " + m_siteName.toStdString());
        return;
    }
    front().removeServer(key.toStdString());
    resetServerFields();
    showFields();
    m_refreshing = true;
    for (int i = 0; i < m_list->rowCount(); ++i) {
        if (m_list->cellText(i, 0).compare(key, Qt::CaseInsensitive) == 0) {
            delete m_list->takeTopLevelItem(i);
            break;
        }
    }
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    m_shownRowName.clear();
    m_firstStartHint->setVisible(m_list->rowCount() == 0);
    m_refreshing = false;
}

void DialogServers::selectionChanged() {
    if (m_refreshing) {
        return;
    }
    if (!takeFields()) {
        // The server on screen keeps the fields, and the user the bad box.
        selectRowByName(m_shownRowName);
        return;
    }
    if (!m_siteName.isEmpty() && commitServerFields()) {
        // A renamed server was stored as a new one: the list shows it from the
        // next turn of the event loop on, with the clicked row still selected.
        // Not here: the list is in the middle of the click that changed it.
        QMetaObject::invokeMethod(
            this, [this] { refreshServerList(); }, Qt::QueuedConnection);
    }
    const int row = m_list->selectedRow();
    if (row < 0) {
        return;
    }
    const QString text = m_list->cellText(row, 0).left(RowTextLength).trimmed();
    if (const auto record = front().server(text.toStdString())) {
        m_retryCount = record->RetryCount;
        m_ignoreQuality = record->IgnoreQuality != 0;
        m_useNts = record->NTS != 0;
        m_siteName = QString::fromStdString(record->ServerName);
        m_timeout = record->Timeout;
        m_priority = record->Priority;
        m_serverAddress = QString::fromStdString(record->ServerAddress);
        showFields();
        m_shownRowName = m_list->cellText(row, 0);
    }
}

void DialogServers::reprioritise() {
    if (!takeFields()) {
        return;
    }
    const std::string key = m_siteName.trimmed().toStdString();
    if (front().setServerPriority(key, m_prioritySlider->value())) {
        refreshServerList();
    }
}

bool DialogServers::spinStepAllowed(std::int64_t value, int step, const char* message) {
    if (value <= 1 && step < 0) {
        front().showStatus(message);
        return false;
    }
    return true;
}

void DialogServers::testServer() {
    if (!IsPageValid()) {
        return;
    }
    QString address = m_serverAddress;
    QString name = m_siteName;
    applyServer();
    address = address.trimmed();
    name = name.trimmed();
    if (name.isEmpty()) {
        // Stored under its address by the Apply above.
        name = address;
    }
    ServerRecord server = fieldsAsServer(toRecordText(name));
    server.ServerAddress = toRecordText(address);
    std::unique_ptr<ServerTest> test = front().testServer(server);
    takeFields();
    {
        DialogTestServer dialog(services(), *test, m_siteName, m_serverAddress, m_timeout, this);
        m_testDialogRunner(dialog);
    }
    // Stops the window's own query at once if it still runs, and reports it in
    // the event log.
    test.reset();
    // The test counted in the server's record: show its new reliability.
    refreshServerList(true);
    if (services().statusPage) {
        services().statusPage->refreshServerStatus();
    }
}

void DialogServers::showHelp() {
    const QString dir =
        m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
    const QString manual = ManualLocator(dir).find();
    if (manual.isEmpty()) {
        front().showStatus("Could not find the manual (manual.html).");
        return;
    }
    if (!m_manualOpener || !m_manualOpener(QUrl::fromLocalFile(manual))) {
        front().showStatus("No program could open the manual.");
    }
}

void DialogServers::serversChanged() {
    setQuietValidation(true);
    try {
        // Blank fields hold no edit to lose: the list is shown as it is now.
        const bool blank = m_siteNameEdit->text().trimmed().isEmpty() &&
                           m_serverAddressEdit->text().trimmed().isEmpty();
        const bool wasEmpty = m_list->rowCount() == 0;
        if (blank || IsPageValid()) {
            refreshServerList(true);
        }
        if (blank && wasEmpty && m_list->rowCount() > 0) {
            // The first list the page sees (the service's, read after the
            // page was built): its first server is shown, as at the start.
            m_list->setCurrentItem(m_list->topLevelItem(0));
            m_list->topLevelItem(0)->setSelected(true);
        }
    } catch (const std::exception&) {
        // A refresh that fails leaves the list as it was; the next one redraws it.
    }
    setQuietValidation(false);
}

} // namespace quorvex::ui
