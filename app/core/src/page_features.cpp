// The window's browser features, decided without the window.
#include "zavo/app/page_features.h"

namespace zavo::app {
namespace {

std::string_view scheme_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  return url.substr(0, colon);
}

}  // namespace

// Origins are tried in order. A local origin accepts any qrc URL, and the first remote pattern
// that matches decides alone. That remote match counts only when this process's proxy serves and
// the path is a UI file, so vault content at the proxy address is never ours.
bool is_own_ui_url(std::string_view url, bool own_server) {
  for (const auto& origin : ui_page_origins()) {
    if (origin.kind == OriginKind::local) {
      if (has_scheme(url, kLocalPageScheme)) return true;
    } else if (url_pattern_matches(origin.url_pattern, url)) {
      return own_server && is_ui_file_page(url);
    }
  }
  return false;
}

bool is_own_ui_caller(const Caller& caller) {
  // Both URLs must pass. A document that changed its address through history, or a call arriving
  // after another page loaded, is refused.
  return caller.main_document && is_own_ui_url(caller.page_url, caller.own_server) &&
         is_own_ui_url(caller.document_url, caller.own_server);
}

std::vector<ContextEntry> context_menu_entries(const ContextFacts& facts) {
  // In editable content all four entries are always listed, each disabled where the engine reports
  // it cannot act.
  if (facts.editable) {
    return {{ContextAction::cut, facts.can_cut},
            {ContextAction::copy, facts.can_copy},
            {ContextAction::paste, facts.can_paste},
            {ContextAction::select_all, facts.can_select_all}};
  }
  // Outside editable content, only a copyable selection earns a menu, and it holds Copy alone.
  if (facts.has_selection && facts.can_copy) return {{ContextAction::copy, true}};
  return {};
}

bool is_external_link(std::string_view url) {
  if (!has_scheme(url, "http") && !has_scheme(url, "https")) return false;
  // has_scheme has already confirmed the scheme, so skipping its length plus one lands just past
  // the colon.
  std::string_view rest = url.substr(scheme_of(url).size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return !authority.empty() && authority.front() != ':';
}

NewWindowRoute route_new_window(std::string_view opener_url, std::string_view target_url,
                                bool own_server) {
  if (!is_own_ui_url(opener_url, own_server)) return NewWindowRoute::refuse;
  // Shell pages are excluded here. A qrc target matches no remote pattern and is no external link,
  // so it is refused below.
  if (is_own_ui_url(target_url, own_server) && !has_scheme(target_url, kLocalPageScheme)) {
    return NewWindowRoute::app_window;
  }
  // A page of the proxy's address that is not a UI file (vault content) is no external link
  // either: it would show vault pages in the system browser under the loopback address.
  for (const auto& origin : ui_page_origins()) {
    // Any URL under the proxy's UI origins that did not qualify above is refused. This includes
    // every such URL when own_server is false.
    if (origin.kind == OriginKind::remote && url_pattern_matches(origin.url_pattern, target_url)) {
      return NewWindowRoute::refuse;
    }
  }
  return is_external_link(target_url) ? NewWindowRoute::system_browser : NewWindowRoute::refuse;
}

}  // namespace zavo::app
