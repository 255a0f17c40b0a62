// The kept NTS state's text and the size of the requests its cookies make.

#include "engine/nts/nts_cookie_file.h"
#include "engine/nts/nts_ntp_auth.h"

#include <gtest/gtest.h>

namespace quorvex::nts {
namespace {

NtsKeys sampleKeys() {
    NtsKeys keys;
    keys.clientToServer.assign(32, std::byte{0x11});
    keys.serverToClient.assign(32, std::byte{0x22});
    keys.cookies = {std::vector<std::byte>(100, std::byte{0xC1}),
                    std::vector<std::byte>(104, std::byte{0xC2})};
    keys.ntpServer = "ntp.example.test";
    keys.ntpPort = 4123;
    return keys;
}

TEST(NtsCookieFile, ReadsBackWhatItWroteAndPassesOverLinesThatAreNotSound) {
    const NtsKeys keys = sampleKeys();
    std::string text = ntsCookieFileText(keys, "ke.test:4460");
    // Hand-edited or damaged lines: none of them may change what is used.
    text += "port 70000\nport -1\nport 0x50\nserver evil\x01.test\ncookie 0xab\ncookie +f\n"
            "cookie abc\nc2s zz\nfuture-value 1\n";
    const auto read = parseNtsCookieFile(text, "ke.test:4460");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->clientToServer, keys.clientToServer);
    EXPECT_EQ(read->serverToClient, keys.serverToClient);
    EXPECT_EQ(read->cookies, keys.cookies);
    EXPECT_EQ(read->ntpServer, keys.ntpServer);
    EXPECT_EQ(read->ntpPort, 4123);

    // Made for another key exchange server, or without a cookie, it is not used.
    EXPECT_FALSE(parseNtsCookieFile(text, "other.test:4460"));
    NtsKeys spent = keys;
    spent.cookies.clear();
    EXPECT_FALSE(parseNtsCookieFile(ntsCookieFileText(spent, "ke.test:4460"), "ke.test:4460"));
}

TEST(NtsRequest, LargeCookiesGoAloneAndOnesNoDatagramHoldsAreNotSent) {
    // Typical cookies ask for seven more.
    EXPECT_EQ(ntsPlaceholders(100, 7), 7u);
    // A 16 KB cookie asks for none, so the request stays one datagram.
    ASSERT_EQ(ntsPlaceholders(16'000, 7), 0u);
    EXPECT_LE(ntsRequestSize(16'000, 0), MaxNtsRequestSize);
    // One no datagram can carry is not used at all.
    EXPECT_FALSE(ntsPlaceholders(65'400, 7));
}

} // namespace
} // namespace quorvex::nts
