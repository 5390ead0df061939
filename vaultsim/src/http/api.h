// The server's front door: every request arrives here and goes on to the health check, the test
// control, the sign-in page or the route table.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>

#include "http/request.h"
#include "http/server.h"
#include "http/services.h"

namespace zavo::vaultsim {

// The server's front door: the health check, the test control and the sign-in page, then every
// /api request through the route table (http/routes.h).
class Api {
 public:
  Api(boost::asio::io_context& ioc, Store& store, RenditionCache& cache, PreviewService& previews,
      const Options& options);
  void handle(Request&& request, Respond respond, const Client& client);

 private:
  void dispatch(const std::shared_ptr<Call>& call);
  void login_page(Call& call);
  void login_form(Call& call);

  Services s_;
};

}  // namespace zavo::vaultsim
