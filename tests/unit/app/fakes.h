// Test doubles of the shell's window and application handle: they record what the program asks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zavo/app/app_menu.h"
#include "zavo/app/shell.h"

namespace zavo::testing {

class FakeWindow : public app::WebviewWindow {
 public:
  std::string title() const override { return "Zavo Rader"; }
  std::pair<int, int> inner_size() const override { return {1400, 900}; }
  std::pair<int, int> outer_position() const override { return position; }
  Result<void> eval(std::string_view script) override {
    scripts.emplace_back(script);
    return {};
  }
  bool devtools_open() const override { return devtools; }
  void open_devtools() override { devtools = true; }
  void close_devtools() override { devtools = false; }
  void move_to(int x, int y) override { position = {x, y}; }
  void close_window() override { closed = true; }

  std::vector<std::string> scripts;
  bool devtools = false;
  bool closed = false;
  std::pair<int, int> position{10, 20};
};

class FakeApp : public app::AppHandle {
 public:
  std::optional<std::filesystem::path> resource_dir() const override { return resources; }
  std::optional<std::filesystem::path> config_dir() const override { return config; }
  Result<void> set_menu(const app::AppMenu& m) override {
    menu = m;
    return {};
  }
  void on_menu_event(MenuHandler h) override { handler = std::move(h); }
  app::WebviewWindow* window(std::string_view label) override {
    return label == "main" && has_main ? &main : nullptr;
  }
  void keep_local_proxy(std::unique_ptr<proxy::LocalProxy> p) override { proxy = std::move(p); }

  std::optional<std::filesystem::path> resources;
  std::optional<std::filesystem::path> config;
  std::optional<app::AppMenu> menu;
  MenuHandler handler;
  FakeWindow main;
  bool has_main = true;
  std::unique_ptr<proxy::LocalProxy> proxy;
};

}  // namespace zavo::testing
