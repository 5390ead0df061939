// Who the development vault server answers: requests addressed to it by name and port, from its
// own pages or a loopback page; sign-in return paths that stay inside the site; and slowed-down
// guessing of the sign-in secret.
#include <chrono>
#include <thread>

#include "vaultsim_client.h"

namespace zavo::vaultsim::test {
namespace {

const std::map<std::string, std::string> kForm = {
    {"Content-Type", "application/x-www-form-urlencoded"}};

Options studio_options() {
  Options options;
  options.studio = true;
  options.studio_secret = "correct horse battery";
  return options;
}

// Posts the sign-in form; `name` and the other values as sent, percent-encoded.
Reply form_sign_in(const TestServer& server, const std::string& secret,
                   const std::string& return_to, const std::string& name = "Ines+Calder") {
  return request(server.port(), http::verb::post, "/login",
                 "name=" + name + "&secret=" + secret + "&returnTo=" + return_to, kForm);
}

// The options of the page's name list that are marked chosen.
std::vector<std::string> chosen_names(const std::string& page) {
  std::vector<std::string> chosen;
  const std::string mark = "<option selected>";
  for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
    auto start = at + mark.size();
    chosen.push_back(page.substr(start, page.find('<', start) - start));
  }
  return chosen;
}

TEST(VaultSignInTest, return_paths_that_leave_the_site_or_break_the_header_fall_back_to_root) {
  TestServer server(studio_options());
  struct Case {
    const char* name;
    const char* return_to;  // as sent in the form, percent-encoded
    const char* kept;       // the return path the server keeps, as the page writes it
  };
  const Case cases[] = {
      {"plain path with a query", "%2F%3Fasset%3Dx%26view%3Dgrid", "/?asset=x&amp;view=grid"},
      {"CR LF planting a cookie", "%2F%0D%0ASet-Cookie%3A%20zavo_session%3Dplanted", "/"},
      {"lone LF", "%2Fa%0Ab", "/"},
      {"tab before a second slash", "%2F%09%2Fevil.example", "/"},
      {"newline before a second slash", "%2F%0A%2Fevil.example", "/"},
      {"backslash after the slash", "%2F%5Cevil.example", "/"},
      {"two backslashes", "%5C%5Cevil.example", "/"},
      {"protocol-relative", "%2F%2Fevil.example", "/"},
      {"absolute URL", "https%3A%2F%2Fevil.example%2F", "/"},
      {"DEL character", "%2Fa%7Fb", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = form_sign_in(server, "wrong", c.return_to);
    ASSERT_EQ(failed.status, 303) << failed.body;
    const std::string location = failed.headers["location"];
    EXPECT_EQ(location.find_first_of("\r\n\t\\"), std::string::npos) << location;
    EXPECT_EQ(failed.headers.count("set-cookie"), 0u);
    // The login page that the failure leads to carries the kept path on.
    auto page = server.get(location);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(std::string("name=\"returnTo\" value=\"") + c.kept + "\""),
              std::string::npos)
        << page.body;

    auto signed_in = form_sign_in(server, "correct+horse+battery", c.return_to);
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    EXPECT_NE(signed_in.body.find(std::string("content=\"0;url=") + c.kept + "\""),
              std::string::npos)
        << signed_in.body;
    EXPECT_EQ(signed_in.headers["set-cookie"].find('\n'), std::string::npos)
        << "one cookie only: " << signed_in.headers["set-cookie"];
  }
}

TEST(VaultSignInTest, requests_must_be_addressed_to_the_server_and_come_from_its_pages) {
  TestServer server;  // sign-in off: POST /api/me switches the user
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"own address", {}, 200},
      {"localhost with the port", {{"Host", "localhost:" + port}}, 200},
      {"host name in capitals", {{"Host", "LOCALHOST:" + port}}, 200},
      {"a rebound name", {{"Host", "evil.example:" + port}}, 403},
      {"own address, other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"own address without the port", {{"Host", "127.0.0.1"}}, 403},
      {"own page", {{"Origin", "http://127.0.0.1:" + port}}, 200},
      {"the local proxy's page", {{"Origin", "http://127.0.0.1:1420"}}, 200},
      {"the local proxy under localhost", {{"Origin", "http://localhost:1420"}}, 200},
      {"another site", {{"Origin", "http://evil.example"}}, 403},
      {"another site on the same port", {{"Origin", "http://evil.example:" + port}}, 403},
      {"an opaque origin", {{"Origin", "null"}}, 403},
      {"a loopback look-alike", {{"Origin", "http://127.0.0.1.evil.example:1420"}}, 403},
      {"another program's page on this machine", {{"Origin", "http://127.0.0.1:8080"}}, 403},
      {"localhost on another port", {{"Origin", "http://localhost:1421"}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = server.get("/api/me", c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 403) {
      EXPECT_FALSE(reply.error().empty()) << reply.body;
    }
  }

  // A rebound page cannot switch the user either, and nothing changes.
  const std::string before = server.get("/api/me").data["user"]["id"];
  auto switched =
      server.post("/api/me", {{"name", "Elena Marsh"}},
                  {{"Host", "evil.example:" + port}, {"Origin", "http://evil.example"}});
  EXPECT_EQ(switched.status, 403);
  EXPECT_EQ(switched.headers.count("set-cookie"), 0u);
  EXPECT_EQ(server.get("/api/me").data["user"]["id"], before);

  EXPECT_EQ(raw_status_line(server.port(), "GET /api/me HTTP/1.1\r\n\r\n"), "400");
}

TEST(VaultSignInTest, a_page_origin_given_at_start_is_accepted_too) {
  Options options;
  options.page_origins.push_back("http://127.0.0.1:5555");
  TestServer server(options);
  EXPECT_EQ(server.get("/api/me", {{"Origin", "http://127.0.0.1:5555"}}).status, 200);
  EXPECT_EQ(server.get("/api/me", {{"Origin", "http://127.0.0.1:1420"}}).status, 200);
  EXPECT_EQ(server.get("/api/me", {{"Origin", "http://127.0.0.1:5556"}}).status, 403);
}

TEST(VaultSignInTest, sign_in_slows_down_after_five_failures_and_a_success_clears_it) {
  TestServer server(studio_options());
  auto sign_in = [&](const char* secret) {
    return server.post("/api/login", {{"name", "Ravi Okafor"}, {"secret", secret}});
  };
  for (int i = 0; i < 5; ++i) {
    auto wrong = sign_in("wrong");
    ASSERT_EQ(wrong.status, 401) << "attempt " << i + 1 << ": " << wrong.body;
  }
  // Refused before the secret is looked at, even the right one.
  auto held = sign_in("correct horse battery");
  ASSERT_EQ(held.status, 429) << held.body;
  EXPECT_EQ(held.headers["retry-after"], "1");
  EXPECT_EQ(held.error(), "Too many failed sign-ins. Try again in 1 second.");
  EXPECT_EQ(held.headers.count("set-cookie"), 0u);

  auto form = form_sign_in(server, "correct+horse+battery", "%2F");
  ASSERT_EQ(form.status, 303);
  EXPECT_EQ(form.headers["location"].rfind("/login?wait=1&", 0), 0u) << form.headers["location"];
  auto page = server.get(form.headers["location"]);
  EXPECT_NE(page.body.find("Too many failed sign-ins. Try again in 1 second."), std::string::npos);

  // After the wait the real user gets in, and the count starts again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Reply in = sign_in("correct horse battery");
  while (in.status == 429 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    in = sign_in("correct horse battery");
  }
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(sign_in("wrong").status, 401);
}

TEST(VaultSignInTest, a_failed_sign_in_shows_the_page_again_with_the_name_that_was_tried) {
  TestServer server(studio_options());
  struct Case {
    const char* name;  // as sent in the form
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"Ravi+Okafor", {"Ravi Okafor"}},
      {"Tomasz+Wren", {"Tomasz Wren"}},
      // A name that is not a member's leaves the list at its start.
      {"Nobody+Here", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = form_sign_in(server, "wrong", "%2F", c.name);
    ASSERT_EQ(failed.status, 303) << failed.body;
    auto page = server.get(failed.headers["location"]);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("The name or the sign-in secret is not right."), std::string::npos);
    EXPECT_EQ(chosen_names(page.body), c.chosen) << page.body;
  }
}

TEST(VaultSignInTest, the_page_has_one_main_landmark_holding_its_heading_and_form) {
  TestServer server(studio_options());
  auto page = server.get("/login");
  ASSERT_EQ(page.status, 200);
  const std::string& html = page.body;
  auto main = html.find("<main>"), heading = html.find("<h1>"), form = html.find("<form"),
       end = html.find("</main>");
  ASSERT_NE(main, std::string::npos) << html;
  ASSERT_NE(end, std::string::npos) << html;
  EXPECT_EQ(html.find("<main", main + 1), std::string::npos) << "one main landmark";
  EXPECT_LT(main, form);
  EXPECT_LT(main, heading);
  EXPECT_LT(html.rfind("</form>"), end);
  EXPECT_NE(html.find("<h1>Zavo Studio</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
}

}  // namespace
}  // namespace zavo::vaultsim::test
