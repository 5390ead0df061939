/*
 * Turns the server's command-line arguments into ParsedOptions, rejecting the first bad option
 * with a message the user can act on. parse_options reads the arguments left to right and checks
 * each value as it is taken. Only when help was not asked for does it then run the checks that
 * need every option at once: the loopback rule, the default data directory, browse roots from the
 * environment and, in studio mode, the sign-in secret. The environment comes in as a getenv
 * function, so a caller can supply any set of variables.
 */
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "files/folders.h"
#include "zavo/vaultsim.h"

namespace zavo::vaultsim {
namespace {

// Accepts only a complete decimal number. from_chars takes a leading minus but no plus sign or
// spaces, and the end check rejects trailing text, so "12x" and an empty string both give nullopt,
// as does a value too large for long.
std::optional<long> parse_number(const std::string& text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

// Strips whitespace from both ends, and an all-space text becomes empty; the cast to unsigned char
// keeps std::isspace defined for bytes above 127.
std::string trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

std::string usage_text() {
  return R"(Usage: zavo-vaultsim [options]

Development vault server: serves the vault API from a generated sample library.

Options:
  --data-dir DIR        catalog, pictures and preview cache (default: $XDG_DATA_HOME/zavo-vaultsim,
                        else ~/.local/share/zavo-vaultsim); created and seeded on first start
  --listen HOST:PORT    address to listen on (default 127.0.0.1:4317; port 0 picks a free port)
  --allow-remote        allow a non-loopback listen address
  --records N           size of a freshly seeded library (default 300, at most 200000)
  --reset               discard the data directory's contents and seed it again
  --studio              studio mode: sign-in at /login with a session cookie; the secret comes from
                        ZAVO_VAULTSIM_SECRET or --secret-file
  --secret-file FILE    read the studio sign-in secret from FILE
  --idle-minutes N      studio sessions end after N idle minutes (default 30)
  --test-control        enable the test control API under /__control/ (tests only)
  --small-images        make source pictures small (fast seeding for tests)
  --lazy-images         make every source picture on first request only
  --threads N           HTTP worker threads (default: one per core, at least 2)
  --allow-origin ORIGIN also accept browser requests from pages of ORIGIN (http://host:port);
                        the desktop client's page, http://127.0.0.1:1420, always may
  --help                show this text

Environment:
  ZAVO_BROWSE_ROOTS     folders the folder browser shows, absolute paths separated by ":"
                        (default: the sample library's root, /share/Art)
)";
}

// Empty variables count as unset. XDG_DATA_HOME wins, then HOME, and only when both are missing or
// empty does the folder land under the current working directory.
std::filesystem::path default_data_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  if (auto xdg = getenv("XDG_DATA_HOME"); xdg && !xdg->empty())
    return std::filesystem::path(*xdg) / "zavo-vaultsim";
  if (auto home = getenv("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "share" / "zavo-vaultsim";
  return std::filesystem::current_path() / "zavo-vaultsim-data";
}

namespace {

// An origin as browsers send it (scheme://host[:port], lower case), or why `text` is not one.
Result<std::string> page_origin(const std::string& text) {
  std::string origin = text;
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = origin;
  if (rest.starts_with("http://"))
    rest.remove_prefix(7);
  else if (rest.starts_with("https://"))
    rest.remove_prefix(8);
  else
    rest = {};
  bool plain = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
           c == '[' || c == ']';
  });
  if (!plain)
    return Error{"--allow-origin needs an origin such as http://127.0.0.1:1420, not " + text + "."};
  return origin;
}

}  // namespace

// Later repeats of an option overwrite earlier ones, except --allow-origin, which adds to a list.
// The first error returns at once and nothing after it is read.
Result<ParsedOptions> parse_options(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  std::optional<std::string> secret_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances i past the value so the loop does not read it again as an option; an option given
    // as the last argument gets an error instead.
    auto value = [&](const char* name) -> Result<std::string> {
      if (i + 1 >= args.size()) return Error{std::string(name) + " needs a value."};
      return args[++i];
    };
    // Both bounds are inclusive.
    auto number = [&](const char* name, long min, long max) -> Result<long> {
      auto text = value(name);
      if (!text) return Error{text.error()};
      auto n = parse_number(*text);
      if (!n || *n < min || *n > max)
        return Error{std::string(name) + " needs a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + "."};
      return *n;
    };
    // Help only sets a flag and parsing goes on, so an unknown option later in the list still
    // fails.
    if (arg == "--help" || arg == "-h") {
      parsed.show_help = true;
    } else if (arg == "--data-dir") {
      auto v = value("--data-dir");
      if (!v) return Error{v.error()};
      o.data_dir = *v;
    } else if (arg == "--listen") {
      auto v = value("--listen");
      if (!v) return Error{v.error()};
      // rfind splits at the last colon so an IPv6 host keeps its own colons: "[::1]:4317" gives
      // host "[::1]", bracket-stripped to "::1", and port 4317.
      auto colon = v->rfind(':');
      if (colon == std::string::npos) return Error{"--listen needs HOST:PORT."};
      std::string host = v->substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
      auto port = parse_number(v->substr(colon + 1));
      // An empty port text fails parse_number, and a negative one parses but is caught by the
      // range test.
      if (host.empty() || !port || *port < 0 || *port > 65535)
        return Error{"--listen needs HOST:PORT with a port from 0 to 65535."};
      o.host = host;
      o.port = static_cast<std::uint16_t>(*port);
    } else if (arg == "--allow-remote") {
      o.allow_remote = true;
    } else if (arg == "--records") {
      auto n = number("--records", 1, 200000);
      if (!n) return Error{n.error()};
      o.records = static_cast<int>(*n);
    } else if (arg == "--reset") {
      o.reset = true;
    } else if (arg == "--studio") {
      o.studio = true;
    } else if (arg == "--secret-file") {
      auto v = value("--secret-file");
      if (!v) return Error{v.error()};
      secret_file = *v;
    } else if (arg == "--idle-minutes") {
      // 7 * 24 * 60 is 10080 minutes, one week.
      auto n = number("--idle-minutes", 1, 7 * 24 * 60);
      if (!n) return Error{n.error()};
      o.idle_minutes = static_cast<int>(*n);
    } else if (arg == "--test-control") {
      o.test_control = true;
    } else if (arg == "--small-images") {
      o.small_images = true;
    } else if (arg == "--lazy-images") {
      o.lazy_images = true;
    } else if (arg == "--threads") {
      auto n = number("--threads", 1, 64);
      if (!n) return Error{n.error()};
      o.threads = static_cast<int>(*n);
    } else if (arg == "--allow-origin") {
      auto v = value("--allow-origin");
      if (!v) return Error{v.error()};
      auto origin = page_origin(*v);
      if (!origin) return Error{origin.error()};
      o.page_origins.push_back(*origin);
    } else {
      return Error{"Unknown option " + arg + ". Run zavo-vaultsim --help for the list."};
    }
  }
  // With help requested the later checks are skipped, so --help works even beside an address or
  // secret that would be refused.
  if (parsed.show_help) return parsed;

  // Checked after the loop so the order of --listen and --allow-remote does not matter.
  if (!o.allow_remote && !is_loopback(o.host))
    return Error{"Refusing to listen on " + o.host +
                 ": not a loopback address. Pass --allow-remote to allow it."};
  // Only filled in when --data-dir was not given.
  if (o.data_dir.empty()) o.data_dir = default_data_dir(getenv);
  auto roots = browse_roots_from_env(getenv);
  if (!roots) return Error{roots.error()};
  o.browse_roots = std::move(*roots);

  if (o.studio) {
    // A secret file takes precedence over ZAVO_VAULTSIM_SECRET; the variable is read only when no
    // file was named.
    if (secret_file) {
      std::ifstream in(*secret_file, std::ios::binary);
      if (!in) return Error{"Cannot read the secret file " + *secret_file + "."};
      std::stringstream content;
      content << in.rdbuf();
      // Read as binary and trimmed, so a trailing newline left by an editor does not become part
      // of the secret.
      o.studio_secret = trim(content.str());
    } else if (auto env = getenv("ZAVO_VAULTSIM_SECRET")) {
      o.studio_secret = trim(*env);
    }
    // Length is counted in bytes after trimming: a file holding "  abc1234\n" gives 7 bytes and is
    // refused.
    if (o.studio_secret.size() < 8)
      return Error{
          "Studio mode needs a sign-in secret of at least 8 characters: set ZAVO_VAULTSIM_SECRET "
          "or pass --secret-file."};
  }
  return parsed;
}

}  // namespace zavo::vaultsim
