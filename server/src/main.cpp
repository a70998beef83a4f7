// kvor-server: the local stand-in for Kvor's hosted services.
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <iostream>

#include "app/options.hpp"
#include "app/server_app.hpp"
#include "modules/updates/updates.hpp"

int main(int argc, char** argv) {
  using namespace kvor::app;
  // "release" as the first argument runs that command with the remaining arguments and returns its
  // exit code; no server is started and the options are not parsed.
  if (argc > 1 && std::string_view{argv[1]} == "release")
    return kvor::modules::updates::release_command(std::vector<std::string>(argv + 2, argv + argc));
  auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::cout << usage();
    return 0;
  }
  if (auto* error = std::get_if<OptionsError>(&parsed)) {
    std::cerr << "kvor-server: " << error->message << '\n';
    // Exit codes: 0 for help or a clean stop, 2 for unusable options, 1 when the server cannot
    // start.
    return 2;
  }
  auto& options = std::get<Options>(parsed);
  raise_descriptor_limit();
  try {
    ServerApp app(options);
    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before app.start creates its threads, which inherit it, so SIGINT and
    // SIGTERM never run their default action on any thread and are taken only by sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    app.start();
    std::clog << "kvor-server: listening on http://" << options.host << ':' << app.port() << " (payments "
              << app.payments_port() << "), data in " << options.data_dir.string() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    // Either signal stops the app and then waits for it before exiting with 0.
    app.stop();
    app.wait();
    return 0;
  } catch (const StartError& e) {
    std::cerr << "kvor-server: " << e.what() << '\n';
    return 1;
  }
}
