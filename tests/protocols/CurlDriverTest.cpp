#include "FtpSmtpServers.h"
#include "TestSupport.h"

#include "protocols/CurlDriver.h"

#include <QElapsedTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>

namespace stowline::protocols::test {
namespace {

using namespace std::chrono_literals;

// libcurl keeps no timer for the wait for a command reply; with a long connect time-out
// nothing else wakes a transfer whose server has gone quiet. The driver must end it once
// the reply time-out is over all the same.
TEST(CurlDriver, ReplyTimeOutEndsATransferWithoutATimerOfItsOwn) {
    FtpServer server({"--fault", "hang-dele"});
    CurlDriver driver;
    CURL* easy = curl_easy_init();
    const QByteArray url = "ftp://127.0.0.1:" + server.portText().toLatin1() + "/";
    curl_slist* quote = curl_slist_append(nullptr, "DELE absent.zip");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERNAME, "user");
    curl_easy_setopt(easy, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);

    std::optional<CURLcode> result;
    QElapsedTimer clock;
    clock.start();
    driver.start(easy, [&result](CURLcode code) { result = code; });

    EXPECT_TRUE(waitUntil([&result] { return result.has_value(); }, 10s));
    EXPECT_EQ(result, std::optional(CURLE_OPERATION_TIMEDOUT));
    EXPECT_LT(clock.elapsed(), 5000);
    driver.cancel(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(quote);
}

} // namespace
} // namespace stowline::protocols::test
