// A download whose file takes long to make (an archive) is made away from the session's lane: the session
// answers its page meanwhile.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

#include "RequestHandlerFixture.hpp"
#include "base/DownloadBody.hpp"
#include "base/FileBody.hpp"
#include "session/HTTPSessionImpl.hpp"
#include "ui/HTMLObjectBase.hpp"

namespace kelvor::http::server::testing {
namespace {

// A page element whose download file is made only once the test opens the gate; it tells when the making
// began.
class GatedDownload : public HTMLObjectBase {
public:
    GatedDownload(const PageServices& page, std::filesystem::path file, std::shared_future<void> gate,
                  std::shared_ptr<std::promise<void>> making)
        : HTMLObjectBase("gated", "", "mainframe", page),
          file_(std::move(file)),
          gate_(std::move(gate)),
          making_(std::move(making)) {}

    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}

    void downloadData(DownloadBody& out, std::string& type, std::string& name) override {
        out.sendFileMadeLater([file = file_, gate = gate_, making = making_] {
            making->set_value();
            gate.wait();
            std::ofstream(file, std::ios::binary) << "made later";
            return FileBody::open(file.string());
        });
        type = "zip";
        name = "archive";
    }

private:
    std::filesystem::path file_;
    std::shared_future<void> gate_;
    std::shared_ptr<std::promise<void>> making_;
};

std::string body_of(reply& rep) {
    std::string bytes;
    std::array<char, 256> block{};
    while (rep.file_body) {
        const std::size_t count = rep.file_body->read(block.data(), block.size());
        if (count == 0) {
            break;
        }
        bytes.append(block.data(), count);
    }
    return bytes;
}

TEST_F(RequestHandlerTest, AFileMadeForADownloadHoldsUpNoneOfTheSessionsOtherCalls) {
    // One worker for every lane: the file is made on a worker of its own or the poll waits for it.
    settings.session_workers = 1;
    const auto session = new_session();
    std::promise<void> open;
    const auto making = std::make_shared<std::promise<void>>();
    // The page's id map does not keep its elements: the test does.
    std::shared_ptr<GatedDownload> element;
    {
        auto& impl = handler().find_session(session.id)->implementation();
        std::lock_guard lock(impl.sessionMutex);
        element = std::make_shared<GatedDownload>(impl.context.page, data / "made.zip", open.get_future().share(),
                                                  making);
        impl.elementIds.add(element);
    }
    auto download = send("/download?id=gated&action=download", with_credentials(session));
    auto made = making->get_future();
    if (made.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        open.set_value();
        const reply early = download.get().rep;
        FAIL() << "the file was never made: " << early.status << " " << early.content;
    }
    EXPECT_EQ(session_get(session, "/pollAJAX", "POST").status, 200) << "answered while the file is made";
    EXPECT_EQ(download.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    open.set_value();
    request_answer answer = download.get();
    EXPECT_EQ(answer.rep.status, 200);
    EXPECT_EQ(header_of(answer.rep, "Content-Length"), "10");
    EXPECT_EQ(header_of(answer.rep, "Content-Disposition"),
              "attachment;filename=\"archive.zip\";filename*=UTF-8''archive.zip");
    EXPECT_EQ(body_of(answer.rep), "made later");
}

}  // namespace
}  // namespace kelvor::http::server::testing
