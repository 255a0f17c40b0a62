// The Servers page: editing the server list through its fields and buttons.

#include "engine/engine_context.h"
#include "pages/dialog_servers.h"
#include "pages/report_list_view.h"
#include "pages/spin_button.h"
#include "ui/pages/server_fixtures.h"
#include "ui/support/ui_test_harness.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

using Names = std::vector<std::string>;

// Builds a Servers page over the harness and keeps pointers to its controls. Every pointer is null
// until open has run, so each test calls open first.
class ServersPage : public ::testing::Test {
protected:
    // Writes the servers to the harness settings before the page is built, so initialisation loads
    // exactly these. Calling open again replaces the page and finds every control again by object
    // name.
    void open(std::initializer_list<ServerRecord> stored) {
        storeServers(*h.settings, stored);
        page = std::make_unique<DialogServers>(*h.services);
        page->initialisePage();
        list = child<ReportListView>(*page, "serverList");
        siteName = child<QLineEdit>(*page, "siteNameEdit");
        address = child<QLineEdit>(*page, "serverAddressEdit");
        timeout = child<QLineEdit>(*page, "timeoutEdit");
        retryCount = child<QLineEdit>(*page, "retryCountEdit");
        ignoreUnlock = child<QCheckBox>(*page, "ignoreUnlockCheck");
        slider = child<QSlider>(*page, "prioritySlider");
    }
    void click(const char* name) { child<QPushButton>(*page, name)->click(); }
    // Changing the current item is enough to make the page commit the server on screen and load
    // the chosen one, as the row-change tests rely on.
    void selectRow(int row) { list->setCurrentItem(list->topLevelItem(row)); }
    // Names in the order the shared list holds them, which follows priority from highest to
    // lowest.
    std::vector<std::string> stored() const { return serverNames(h.context->serverList); }
    // The lookup ignores letter case, as the rename and add tests show, so "beta" also finds
    // "BETA". A missing name fails the test and returns a default record, so the caller's field
    // reads still compile and run.
    ServerRecord record(const std::string& name) const {
        const auto found = h.context->serverList.lookupServer(name);
        EXPECT_TRUE(found.has_value()) << name;
        return found.value_or(ServerRecord{});
    }
    // Each row is joined as name|success, for example "nine|90%", so a whole list compares in one
    // expectation.
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < list->rowCount(); ++i) {
            out << list->cellText(i, 0) + QLatin1Char('|') + list->cellText(i, 1);
        }
        return out;
    }
    void fill(const QString& name, const QString& addr) {
        siteName->setText(name);
        address->setText(addr);
    }

    // Declared first, so the page built over its services is destroyed before it.
    UiTestHarness h;
    std::unique_ptr<DialogServers> page;
    ReportListView* list = nullptr;
    QLineEdit* siteName = nullptr;
    QLineEdit* address = nullptr;
    QLineEdit* timeout = nullptr;
    QLineEdit* retryCount = nullptr;
    QCheckBox* ignoreUnlock = nullptr;
    QSlider* slider = nullptr;
};

TEST_F(ServersPage, InitialisationReloadsTheStoreAndShowsTheFirstServer) {
    ServerRecord alpha = makeServer("alpha", "10.0.0.1", 7);
    alpha.Timeout = 4;
    alpha.RetryCount = 3;
    alpha.IgnoreQuality = 1;
    // This server goes into the live list but not into settings. Initialisation reloads from the
    // store, so it is gone afterwards.
    h.context->serverList.insertServer(makeServer("unsaved", "10.9.9.9"));
    open({alpha, makeServer("beta", "10.0.0.2", 5)});

    EXPECT_EQ(stored(), (Names{"alpha", "beta"}));
    // With servers present, the first row is selected, its fields fill every box, and focus starts
    // in the list.
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_EQ(siteName->text(), "alpha");
    EXPECT_EQ(address->text(), "10.0.0.1");
    EXPECT_EQ(timeout->text(), "4");
    EXPECT_EQ(retryCount->text(), "3");
    EXPECT_TRUE(ignoreUnlock->isChecked());
    EXPECT_EQ(slider->value(), 7);
    EXPECT_EQ(page->focusWidget(), list);
}

TEST_F(ServersPage, AnEmptyListStartsInTheSiteNameBox) {
    open({});
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(page->focusWidget(), siteName);
    // With no server, the boxes show their defaults: a timeout of 10, one attempt and priority 5.
    EXPECT_EQ(timeout->text(), "10");
    EXPECT_EQ(retryCount->text(), "1");
    EXPECT_EQ(slider->value(), 5);
}

TEST_F(ServersPage, ListColumnsAndHeaderAreFixed) {
    open({});
    EXPECT_EQ(list->headerItem()->text(0), "Servers");
    EXPECT_EQ(list->headerItem()->text(1), "Success");
    // The header texts are fixed, and the sections can be neither clicked nor resized.
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_EQ(list->header()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(list->header()->sectionResizeMode(1), QHeaderView::Fixed);
    page->resize(600, 400);
    page->show();
    const int w = list->viewport()->width();
    // Column 0 gets three quarters of the viewport by integer division and column 1 gets the rest,
    // so the two always fill it exactly. A width of 580 gives 435 and 145, and a width of 581
    // gives 435 and 146.
    EXPECT_EQ(list->columnWidth(0), 3 * (w / 4));
    EXPECT_EQ(list->columnWidth(1), w - 3 * (w / 4));
}

TEST_F(ServersPage, ColumnsFillTheListAlsoWithAScrollBar) {
    open({});
    // Forty servers are added to the live list after open, and the list is then refreshed, so
    // there are enough rows to need a vertical scroll bar at this height.
    for (int i = 0; i < 40; ++i) {
        h.context->serverList.insertServer(makeServer("server " + std::to_string(i), "10.0.0.1"));
    }
    page->refreshServerList();
    page->resize(500, 300);
    page->show();
    // A short wait lets the scroll bar appear and the columns resize before the widths are read.
    QTest::qWait(20);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
}

TEST_F(ServersPage, ReliabilityIsTheCutShareOfSuccesses) {
    ServerRecord fresh = makeServer("fresh", "10.0.0.1", 9);
    ServerRecord nine = makeServer("nine", "10.0.0.2", 8);
    nine.NumberOfAttempts = 10;
    nine.NumberOfSuccess = 9;
    ServerRecord two = makeServer("two", "10.0.0.3", 7);
    two.NumberOfAttempts = 3;
    two.NumberOfSuccess = 2;
    ServerRecord all = makeServer("all", "10.0.0.4", 6);
    all.NumberOfAttempts = 4;
    all.NumberOfSuccess = 4;
    open({fresh, nine, two, all});
    // The success share is cut, not rounded: 2 of 3 is 66.7% and shows as 66%, and 9 of 10 shows
    // as 90%. A server never tried shows 100%.
    EXPECT_EQ(rows(), QStringList({"fresh|100%", "nine|90%", "two|66%", "all|100%"}));
}

TEST_F(ServersPage, ApplyRenamesTheSelectedServerAndKeepsItsCounters) {
    ServerRecord alpha = makeServer("alpha", "10.0.0.1", 7);
    alpha.NumberOfAttempts = 10;
    alpha.NumberOfSuccess = 9;
    // The counters and the resolved address are set, so the test can see that they survive the
    // rename.
    alpha.LastSuccessful = 1;
    alpha.IPAddress = 0x0100000A;
    open({alpha, makeServer("beta", "10.0.0.2", 5)});

    siteName->setText("gamma");
    timeout->setText("20");
    // Apply on the selected row turns alpha into gamma in place, keeping its position, counters
    // and address and taking the new timeout.
    click("applyButton");

    EXPECT_EQ(stored(), (Names{"gamma", "beta"}));
    const ServerRecord renamed = record("gamma");
    EXPECT_EQ(renamed.NumberOfAttempts, 10u);
    EXPECT_EQ(renamed.NumberOfSuccess, 9u);
    EXPECT_EQ(renamed.LastSuccessful, 1);
    EXPECT_EQ(renamed.IPAddress, 0x0100000Au);
    EXPECT_EQ(renamed.Timeout, 20);
    EXPECT_EQ(rows(), QStringList({"gamma|90%", "beta|100%"}));
    // The renamed row stays selected, and no message is shown.
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(ServersPage, UseNtsFollowsTheRecordAndKeepsItsKeyExchangeSettings) {
    ServerRecord alpha = makeServer("alpha", "10.0.0.1", 7);
    alpha.NTS = 1;
    alpha.NtsKePort = 4461;
    alpha.NtsCaFile = "/etc/quorvex/private-ca.pem";
    open({alpha, makeServer("beta", "10.0.0.2", 5)});
    auto* useNts = child<QCheckBox>(*page, "useNtsCheck");

    // The stored values came through the settings file.
    EXPECT_TRUE(useNts->isChecked());
    // Switching rows loads the other record's NTS flag into the check box.
    selectRow(1);
    EXPECT_FALSE(useNts->isChecked());
    useNts->setChecked(true);
    click("applyButton");
    EXPECT_EQ(record("beta").NTS, 1);
    // With NTS turned on, beta has port 4460, the usual NTS key-exchange port, while alpha kept
    // the 4461 it was stored with.
    EXPECT_EQ(record("beta").NtsKePort, 4460);

    // Switching NTS off keeps the port and authority for when it comes back on.
    selectRow(0);
    // Turning NTS off clears only the flag.
    useNts->setChecked(false);
    click("applyButton");
    EXPECT_EQ(record("alpha").NTS, 0);
    EXPECT_EQ(record("alpha").NtsKePort, 4461);
    EXPECT_EQ(record("alpha").NtsCaFile, "/etc/quorvex/private-ca.pem");
}

TEST_F(ServersPage, ApplyOntoTheNameOfAnotherServerNeverGivesTwoServersOneName) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    siteName->setText("BETA");
    click("applyButton");
    // BETA differs from beta only in letter case, so Apply writes alpha's fields onto beta's entry
    // under the new spelling. Alpha stays, and there is still one entry per name regardless of
    // case.
    EXPECT_EQ(stored(), (Names{"alpha", "BETA"}));
    EXPECT_EQ(record("beta").ServerAddress, "10.0.0.1");
}

TEST_F(ServersPage, ApplyOnARowWhoseServerIsGoneAdds) {
    open({makeServer("alpha", "10.0.0.1", 7)});
    // The server behind the selected row is removed from the live list, so Apply has nothing to
    // rename and adds instead, and afterwards no row is selected.
    h.context->serverList.removeServer("alpha");
    siteName->setText("delta");
    click("applyButton");
    EXPECT_EQ(stored(), (Names{"delta"}));
    EXPECT_EQ(list->selectedRow(), -1);
}

TEST_F(ServersPage, ApplyWithoutASelectedRowAdds) {
    open({});
    fill("alpha", "10.0.0.1");
    click("applyButton");
    EXPECT_EQ(stored(), (Names{"alpha"}));
}

TEST_F(ServersPage, ClickingAnotherRowAfterARenameAddsTheEditedServerAndTheListShowsIt) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    page->show();
    siteName->setText("gamma");
    address->setText("10.0.0.9");
    timeout->setText("4");
    // A real click on row 1 after the name was edited: the edited name no longer matches alpha, so
    // the commit before the switch adds a new server rather than renaming.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(1)).center());

    // The new server has the fields as the user left them; the old one stays.
    EXPECT_EQ(h.context->serverList.size(), 3u);
    // Three entries: gamma carries the edited address and timeout plus alpha's priority 7, which
    // is still on the slider, and alpha is unchanged.
    EXPECT_EQ(record("gamma").ServerAddress, "10.0.0.9");
    EXPECT_EQ(record("gamma").Timeout, 4);
    EXPECT_EQ(record("gamma").Priority, 7);
    EXPECT_EQ(record("alpha").ServerAddress, "10.0.0.1");
    // The boxes already show beta, the clicked row.
    EXPECT_EQ(siteName->text(), "beta");
    EXPECT_EQ(address->text(), "10.0.0.2");
    // From the next turn of the event loop on, the list shows it, the clicked row selected.
    QApplication::processEvents();
    // The list rows are rebuilt only once pending events have run. Gamma, at the same priority 7,
    // is listed above alpha.
    EXPECT_EQ(rows(), QStringList({"gamma|100%", "alpha|100%", "beta|100%"}));
    EXPECT_EQ(list->cellText(list->selectedRow(), 0), "beta");
}

TEST_F(ServersPage, ClickingAnotherRowStoresTheEditsOfTheServerShown) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    address->setText("10.0.0.9");
    ignoreUnlock->setChecked(true);
    // Leaving alpha stores its edited address and check box, then loads beta, whose check box is
    // off.
    selectRow(1);
    EXPECT_EQ(record("alpha").ServerAddress, "10.0.0.9");
    EXPECT_EQ(record("alpha").IgnoreQuality, 1);
    EXPECT_FALSE(ignoreUnlock->isChecked());
}

TEST_F(ServersPage, AnEmptiedNumberBoxKeepsTheServerOnScreen) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    timeout->clear();
    // An empty timeout cannot be stored, so the row change is refused. The message is shown, row 0
    // stays selected with alpha on screen, and the stored timeout keeps 10.
    selectRow(1);
    EXPECT_EQ(h.prompter.texts(), QStringList({"Please enter an integer."}));
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_EQ(siteName->text(), "alpha");
    EXPECT_EQ(record("alpha").Timeout, 10);
}

TEST_F(ServersPage, AddWithAnExistingNameInOtherLetterCaseUpdatesIt) {
    open({makeServer("Alpha", "10.0.0.1", 7)});
    fill("ALPHA", "10.0.0.5");
    retryCount->setText("4");
    // ALPHA matches Alpha regardless of letter case, so Add updates the single entry instead of
    // adding a second one.
    click("addButton");

    ASSERT_EQ(h.context->serverList.size(), 1u);
    EXPECT_EQ(record("alpha").ServerAddress, "10.0.0.5");
    EXPECT_EQ(record("alpha").RetryCount, 4);
    // No row is selected and the boxes still show what was added.
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_EQ(siteName->text(), "ALPHA");
    EXPECT_EQ(retryCount->text(), "4");
}

TEST_F(ServersPage, AddPlacesANewServerByPriority) {
    open({makeServer("ten", "10.0.0.1", 10), makeServer("five", "10.0.0.2", 5)});
    fill("seven", "10.0.0.3");
    slider->setValue(7);
    click("addButton");
    // A new server goes above the first server with a lower priority, so seven lands between ten
    // and five.
    EXPECT_EQ(stored(), (Names{"ten", "seven", "five"}));
    const ServerRecord added = record("seven");
    // A new record starts with LastSuccessful at 3, no attempts and no resolved address.
    EXPECT_EQ(added.LastSuccessful, 3);
    EXPECT_EQ(added.NumberOfAttempts, 0u);
    EXPECT_EQ(added.IPAddress, 0u);
}

TEST_F(ServersPage, ANameOfBlanksIsStoredUnderItsAddress) {
    open({});
    fill("   ", "127.0.0.1:11123");
    // A name of blanks trims to nothing, and Add files the server under its address, with no
    // prompt.
    click("addButton");
    EXPECT_TRUE(h.prompter.records().empty());
    EXPECT_EQ(stored(), (Names{"127.0.0.1:11123"}));
}

TEST_F(ServersPage, NamesAndAddressesAreStoredWithoutSurroundingBlanks) {
    open({});
    fill("  alpha  ", " 10.0.0.1 ");
    // Both the name and the address lose their surrounding blanks before they are stored.
    click("addButton");
    EXPECT_EQ(stored(), (Names{"alpha"}));
    EXPECT_EQ(record("alpha").ServerAddress, "10.0.0.1");
}

TEST_F(ServersPage, DraggingThePrioritySliderFrom5To10MovesTheServerToTheTop) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    selectRow(1);
    ASSERT_EQ(slider->value(), 5);
    // The press and the release bracket the change as a drag. The release commits the new priority
    // and reorders at once, moving beta to the top and keeping it selected.
    slider->setSliderDown(true);
    slider->setValue(10);
    slider->setSliderDown(false); // the release after the drag

    EXPECT_EQ(stored(), (Names{"beta", "alpha"}));
    EXPECT_EQ(record("beta").Priority, 10);
    EXPECT_EQ(list->cellText(0, 0), "beta");
    EXPECT_EQ(list->selectedRow(), 0);
}

TEST_F(ServersPage, GrabbingTheSliderWithoutMovingItKeepsTheOrder) {
    open({makeServer("alpha", "10.0.0.1", 5), makeServer("beta", "10.0.0.2", 5)});
    const Names before = stored();
    selectRow(1);
    slider->setSliderDown(true);
    // Both servers have priority 5, so a release that reordered them would show up here.
    slider->setSliderDown(false);
    EXPECT_EQ(stored(), before);
}

TEST_F(ServersPage, ASliderMovedByKeyIsStoredInPlaceByTheNextCommit) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    selectRow(1);
    // A value change without the slider held down is not a drag, so nothing is reordered. The next
    // Apply then stores the priority in place without moving the server.
    slider->setValue(10);
    EXPECT_EQ(stored(), (Names{"alpha", "beta"}));
    click("applyButton");
    EXPECT_EQ(record("beta").Priority, 10);
    EXPECT_EQ(stored(), (Names{"alpha", "beta"}));
}

TEST_F(ServersPage, DeleteRemovesTheServerAndResetsTheFields) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    timeout->setText("30");
    ignoreUnlock->setChecked(true);
    // Delete removes the server shown and discards the unsaved edits. Every box returns to its
    // default, the selection is cleared, and no message is shown.
    click("deleteButton");

    EXPECT_EQ(stored(), (Names{"beta"}));
    EXPECT_EQ(rows(), QStringList({"beta|100%"}));
    EXPECT_EQ(retryCount->text(), "1");
    EXPECT_EQ(timeout->text(), "10");
    EXPECT_FALSE(ignoreUnlock->isChecked());
    EXPECT_EQ(siteName->text(), "");
    EXPECT_EQ(address->text(), "");
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(ServersPage, DeleteOfAnUnknownNameSaysSoAndChangesNothing) {
    open({makeServer("alpha", "10.0.0.1", 7)});
    siteName->setText("nowhere");
    // The name in the box is what is looked up. With no match, the status line says so and the box
    // keeps its text.
    click("deleteButton");
    EXPECT_EQ(h.context->statusText.text(), "Could not find entry nowhere");
    EXPECT_EQ(stored(), (Names{"alpha"}));
    EXPECT_EQ(siteName->text(), "nowhere");
}

TEST_F(ServersPage, ValidationChecksTheFieldsInOrderWithTheirMessages) {
    open({});
    // Every field is bad at once, so each ValidatePage call returns the code of the first failing
    // field in the order retry count, timeout, name, address, and moves focus to that field. Each
    // call is then left with the next failing field until 0 is returned.
    fill("", "");
    retryCount->setText("0");
    timeout->setText("");
    const QString positive = "Please enter an integer value greater than 0.";

    EXPECT_EQ(page->ValidatePage(), 1014);
    EXPECT_EQ(page->focusWidget(), retryCount);
    retryCount->setText("2");
    EXPECT_EQ(page->ValidatePage(), 1010);
    EXPECT_EQ(page->focusWidget(), timeout);
    timeout->setText("5");
    EXPECT_EQ(page->ValidatePage(), 1007);
    siteName->setText("alpha");
    EXPECT_EQ(page->ValidatePage(), 1006);
    address->setText("10.0.0.1");
    EXPECT_EQ(page->ValidatePage(), 0);

    // One message for each failing call, four in all, each with a title naming its field.
    ASSERT_EQ(h.prompter.records().size(), 4u);
    const auto& r = h.prompter.records();
    EXPECT_EQ(r[0].title, "Bad value for number of attempts.");
    EXPECT_EQ(r[0].text, positive);
    EXPECT_EQ(r[1].title, "Bad value for timeout.");
    EXPECT_EQ(r[1].text, positive);
    EXPECT_EQ(r[2].title, "Bad value for the server name.");
    EXPECT_EQ(r[2].text, "The server name cannot be blank.");
    EXPECT_EQ(r[3].title, "Bad value for the server address.");
    EXPECT_EQ(r[3].text, "The server address cannot be blank.");
}

TEST_F(ServersPage, OverlongAddressesAndControlCharactersAreRefusedNotCut) {
    open({});
    fill("alpha", QString(58, 'a') + ":12345"); // 64 characters: cutting would change the port
    // Refused rather than cut down to 63 characters.
    EXPECT_EQ(page->ValidatePage(), 1006);
    fill("al\x1bpha", "10.0.0.1");
    // The escape character in the name makes the name's code come back.
    EXPECT_EQ(page->ValidatePage(), 1007);
    fill("alpha", "10.0.0.1\t");
    EXPECT_EQ(page->ValidatePage(), 0); // blanks around the address are trimmed
    // A control character inside the address is refused.
    fill("alpha", "10.0\x01.0.1");
    EXPECT_EQ(page->ValidatePage(), 1006);
    const auto& r = h.prompter.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].text, "The server address cannot be longer than 63 characters.");
    EXPECT_EQ(r[1].text, "The server name cannot contain control characters.");
    EXPECT_EQ(r[2].text, "The server address cannot contain control characters.");
    // Validation alone stores nothing.
    EXPECT_EQ(h.context->serverList.size(), 0u);
}

TEST_F(ServersPage, QuietValidationShowsNothingButStillFindsTheField) {
    open({});
    fill("alpha", "10.0.0.1");
    timeout->setText("0");
    // Quiet validation still returns the code and moves focus to the field, but shows no message.
    page->setQuietValidation(true);
    EXPECT_EQ(page->ValidatePage(), 1010);
    EXPECT_EQ(page->focusWidget(), timeout);
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(ServersPage, AddressesWithAndWithoutPortAreAccepted) {
    open({});
    siteName->setText("alpha");
    // Host names and IPv4 addresses with or without a port, and IPv6 addresses bare, in brackets,
    // or in brackets with a port, all pass.
    for (const char* text : {"time.example", "192.0.2.1", "time.example:1123", "192.0.2.1:123",
                             "2001:db8::1", "[2001:db8::1]", "[2001:db8::1]:123"}) {
        address->setText(text);
        EXPECT_EQ(page->ValidatePage(), 0) << text;
    }
    // An IPv6 port is checked as an IPv4 one, with the same message.
    for (const char* text : {"192.0.2.1:99999", "[2001:db8::1]:99999"}) {
        address->setText(text);
        EXPECT_EQ(page->ValidatePage(), 1006) << text;
    }
    // 99999 is above the largest port, 65535, and both forms are refused with the same message.
    ASSERT_EQ(h.prompter.records().size(), 2u);
    EXPECT_EQ(h.prompter.records()[1].text, h.prompter.records()[0].text);
}

TEST_F(ServersPage, ABadFieldRefusesAddAndLeavingThePage) {
    open({});
    fill("alpha", "");
    // Add validates first and stores nothing. CanLeavePage validates again, so the same message
    // appears twice.
    click("addButton");
    EXPECT_EQ(h.context->serverList.size(), 0u);
    EXPECT_FALSE(page->CanLeavePage());
    EXPECT_EQ(h.prompter.texts(), QStringList({"The server address cannot be blank.",
                                               "The server address cannot be blank."}));
}

TEST_F(ServersPage, AFirstStartWithNoServersDoesNotLockTheOtherTabs) {
    open({});
    fill("", "");
    // With no servers and both name and address empty, leaving is allowed with no prompt, so a
    // first start does not hold the user on this page.
    EXPECT_TRUE(page->CanLeavePage());
    EXPECT_TRUE(h.prompter.records().empty());
    // Half a server is still held back.
    fill("", "10.0.0.1");
    // Once the address has text, the other fields are checked again, and a timeout of 0 keeps the
    // page from being left.
    timeout->setText("0");
    EXPECT_FALSE(page->CanLeavePage());
}

TEST_F(ServersPage, SpinArrowsStepByOneAndRefuseGoingBelowOne) {
    open({});
    auto* retrySpin = child<SpinButton>(*page, "retryCountSpin");
    auto* timeoutSpin = child<SpinButton>(*page, "timeoutSpin");

    retryCount->setText("1");
    // Down from 1 is refused: the box keeps 1 and the status line gives the reason.
    retrySpin->downButton()->click();
    EXPECT_EQ(retryCount->text(), "1");
    EXPECT_EQ(h.context->statusText.text(), "Cannot set number of attempts to less than 0.");
    retrySpin->upButton()->click();
    EXPECT_EQ(retryCount->text(), "2");
    retrySpin->downButton()->click();
    EXPECT_EQ(retryCount->text(), "1");

    timeout->setText("1");
    // The timeout box has the same floor of 1, with its own status message.
    timeoutSpin->downButton()->click();
    EXPECT_EQ(timeout->text(), "1");
    EXPECT_EQ(h.context->statusText.text(),
              "Cannot set number of attempts to less than one second.");
    // One step from whatever the box holds, also beyond 100.
    timeout->setText("100");
    // The arrows step from the box's text with no upper cap, so 100 goes to 101, and the Down key
    // steps back just as the arrow does.
    timeoutSpin->upButton()->click();
    EXPECT_EQ(timeout->text(), "101");
    QTest::keyClick(timeout, Qt::Key_Down);
    EXPECT_EQ(timeout->text(), "100");
}

TEST_F(ServersPage, NumberBoxesTakeDigitsOnly) {
    open({});
    timeout->clear();
    // Non-digits are dropped as they are typed, so "1-2a3" leaves "123" and no minus sign can be
    // entered.
    QTest::keyClicks(timeout, "1-2a3");
    EXPECT_EQ(timeout->text(), "123");
}

TEST_F(ServersPage, TheEndOfACycleRefreshesTheListQuietly) {
    open({makeServer("alpha", "10.0.0.1", 7)});
    {
        // The live record is changed under the list's lock, as a running cycle would change it.
        std::lock_guard lock(h.context->serverList.lock());
        ServerRecord* live = h.context->serverList.findServerLive("alpha");
        live->NumberOfAttempts = 4;
        live->NumberOfSuccess = 3;
    }
    // A plain tick leaves the list as it was. Only serversChanged refreshes it, turning 3 of 4
    // into 75%.
    h.front->tick();
    EXPECT_EQ(list->cellText(0, 1), "100%");
    emit h.front->serversChanged();
    EXPECT_EQ(list->cellText(0, 1), "75%");
    // The refresh leaves quiet validation off once it is done.
    EXPECT_FALSE(page->quietValidation());

    // With an invalid timeout in the box, the next refresh keeps 75% even though 2 of 4 would be
    // 50%, and it shows no message.
    timeout->setText("0");
    {
        std::lock_guard lock(h.context->serverList.lock());
        h.context->serverList.findServerLive("alpha")->NumberOfSuccess = 2;
    }
    emit h.front->serversChanged();
    EXPECT_EQ(list->cellText(0, 1), "75%");
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(ServersPage, ARefreshDuringARenameKeepsTheServerSelected) {
    open({makeServer("alpha", "10.0.0.1", 7), makeServer("beta", "10.0.0.2", 5)});
    // The name is half edited when the list refreshes. The row stays selected, so the later Apply
    // still renames alpha rather than adding a server.
    siteName->setText("alp");
    emit h.front->serversChanged();
    EXPECT_EQ(list->selectedRow(), 0);
    siteName->setText("omega");
    click("applyButton");
    EXPECT_EQ(stored(), (Names{"omega", "beta"}));
}

TEST_F(ServersPage, TheTestServerTooltipSaysTheTestSetsTheTime) {
    open({});
    EXPECT_EQ(child<QPushButton>(*page, "testServerButton")->toolTip(),
              "Click here to test the server (sets the time when it answers within the limit.)");
    EXPECT_EQ(withoutMnemonic(child<QPushButton>(*page, "testServerButton")->text()),
              "Test Server ");
}

TEST_F(ServersPage, HelpOpensTheManualOrSaysWhyNot) {
    open({});
    QTemporaryDir programDir;
    std::vector<QUrl> opened;
    // The opener is replaced, so nothing is launched. It records each URL and reports success.
    page->setManualOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // The manual is looked for as manual.html in this directory, which starts empty, so the first
    // click only sets the status line.
    page->setProgramDir(programDir.path());
    click("helpButton");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(h.context->statusText.text(), "Could not find the manual (manual.html).");

    // An empty file is enough: once it exists, the opener is given its local-file URL.
    QFile manual(QDir(programDir.path()).filePath("manual.html"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    click("helpButton");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(manual.fileName()));

    // An opener that fails leads to its own status message.
    page->setManualOpener([](const QUrl&) { return false; });
    click("helpButton");
    EXPECT_EQ(h.context->statusText.text(), "No program could open the manual.");
}

TEST_F(ServersPage, FirstStartOffersThePublicPoolAndAddsNothingUnasked) {
    open({});
    // The hint is found by object name and is shown while the list is empty.
    QWidget* hint = page->findChild<QWidget*>(QStringLiteral("firstStartHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(stored().empty());

    // The fake network of the harness answers nothing and no cycle runs: the
    // click only adds the entry.
    click("addPoolButton");
    // The pool entry is added like any other server, with the page's default priority. It fills
    // the boxes and the list and hides the hint.
    EXPECT_EQ(stored(), Names{"pool.ntp.org"});
    const ServerRecord pool = record("pool.ntp.org");
    EXPECT_EQ(pool.ServerAddress, "pool.ntp.org");
    EXPECT_EQ(pool.Priority, DialogServers::DefaultPriority);
    EXPECT_EQ(siteName->text(), "pool.ntp.org");
    EXPECT_EQ(rows(), QStringList{"pool.ntp.org|100%"});
    EXPECT_TRUE(hint->isHidden());

    // Deleting the last server brings the offer back.
    click("deleteButton");
    // Deleting the only server empties the list, so the hint shows again.
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(hint->isHidden());
    // A list with servers has no hint.
    open({makeServer("alpha", "10.0.0.1")});
    // Open built a new page, so the hint is looked up again, and with a server stored it starts
    // hidden.
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("firstStartHint"))->isHidden());
}

} // namespace
} // namespace quorvex::ui::testing
