/*
 * Wires together the services that the route handlers share, from the store, cache, previews and
 * options.
 */
#include "http/services.h"

namespace zavo::vaultsim {
namespace net = boost::asio;

Services::Services(net::io_context& ioc, Store& store, RenditionCache& cache,
                   PreviewService& previews, const Options& options)
    : ioc(ioc),
      store(store),
      cache(cache),
      previews(previews),
      options(options),
      sessions(std::chrono::minutes(options.idle_minutes)),
      folders(std::make_unique<Folders>(options.browse_roots, options.data_dir / "share" / "Art",
                                        options.data_dir / "cache")),
      deliveries(std::make_unique<Deliveries>(options.data_dir, store, previews)) {
  // At 1000 records or fewer Duplicates gets small = true. Its last flag also needs lazy_images
  // off, so 800 records with lazy images give true, false.
  const bool small = store.record_count() <= 1000;
  duplicates =
      std::make_unique<Duplicates>(store, cache, previews, small, small && !options.lazy_images);
}

}  // namespace zavo::vaultsim
