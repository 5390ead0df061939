// Everything the route table's handlers work with, owned by the front door (http/api.h) for the
// server's life: the domains below http/, and http/'s own sessions and test control.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>

#include "catalog/previews.h"
#include "catalog/store.h"
#include "deliveries/deliveries.h"
#include "files/folders.h"
#include "http/sessions.h"
#include "http/test_control.h"
#include "review/duplicates.h"
#include "zavo/vaultsim.h"

namespace zavo::vaultsim {

struct Services {
  Services(boost::asio::io_context& ioc, Store& store, RenditionCache& cache,
           PreviewService& previews, const Options& options);

  boost::asio::io_context& ioc;
  Store& store;
  RenditionCache& cache;
  PreviewService& previews;
  Options options;
  Sessions sessions;
  SignInThrottle sign_ins;
  TestControl control;
  std::unique_ptr<Folders> folders;
  std::unique_ptr<Deliveries> deliveries;
  std::unique_ptr<Duplicates> duplicates;
};

}  // namespace zavo::vaultsim
