// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/GuardedHttpServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdexcept>
#include <string>

namespace {

// A text of many pieces; "/broken" throws once it has sent some of them.
class StreamedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int piece = 0; piece < pieces; ++piece)
            text_ += pieceText(piece);
        server_.get("/whole", [](const httplib::Request& request, httplib::Response& response) {
            GuardedHttpServer::streamDownload(request, response, "Culture 7.tsv",
                                              "text/tab-separated-values; charset=utf-8",
                                              [](const GuardedHttpServer::PieceSender& send) {
                                                  for (int piece = 0; piece < pieces; ++piece)
                                                      send(pieceText(piece));
                                              });
        });
        server_.get("/broken", [](const httplib::Request& request, httplib::Response& response) {
            GuardedHttpServer::streamDownload(request, response, "broken.tsv",
                                              "text/tab-separated-values",
                                              [](const GuardedHttpServer::PieceSender& send) {
                                                  send(pieceText(0));
                                                  send(pieceText(1));
                                                  throw std::runtime_error("the archive failed");
                                              });
        });
        ASSERT_FALSE(server_.start());
    }

    static constexpr int pieces = 40;
    static std::string pieceText(int piece) {
        std::string text;
        for (int line = 0; line < 2000; ++line)
            text += std::to_string(piece) + "\t" + std::to_string(line * 7919 % 1000) + "\t\r\n";
        return text;
    }

    httplib::Client client() { return httplib::Client("127.0.0.1", server_.port()); }

    GuardedHttpServer server_{[] {
                                  GuardedHttpOptions options;
                                  options.port = 0;
                                  return options;
                              }(),
                              "test page"};
    std::string text_;
};

TEST_F(StreamedDownloadTest, ComesWholeGzippedOrAsItIs) {
    auto c = client();
    for (const char* accepted : {"gzip, deflate, br, zstd", "identity"}) {
        const auto answer = c.Get("/whole", {{"Accept-Encoding", accepted}});
        ASSERT_TRUE(answer) << accepted;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Encoding"),
                  std::string(accepted) == "identity" ? "" : "gzip");
        EXPECT_EQ(answer->get_header_value("Content-Disposition"),
                  "attachment; filename=\"Culture 7.tsv\"");
        EXPECT_EQ(answer->body.size(), text_.size()) << accepted;
        EXPECT_TRUE(answer->body == text_) << accepted; // as the client decodes it
    }
    // A range asked for gets the whole answer, said to be whole.
    const auto ranged = c.Get("/whole", {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->status, 200);
    EXPECT_TRUE(ranged->body == text_);
}

// A failure after the head has gone cannot change the status: the answer ends without its last
// chunk, which a client takes for the broken download it is, never for a short whole one.
TEST_F(StreamedDownloadTest, AFailureMidwayBreaksTheDownload) {
    auto c = client();
    for (const char* accepted : {"gzip", "identity"}) {
        const auto answer = c.Get("/broken", {{"Accept-Encoding", accepted}});
        EXPECT_FALSE(answer) << accepted;
    }
    const auto after = c.Get("/whole"); // the server goes on
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->body == text_);
}

} // namespace
