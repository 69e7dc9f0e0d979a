// vxlink-monitor: serves the metrics of one queue manager in the Prometheus text format on
// /metrics and a live page of queue depths and monitor records on /. Loopback only unless
// --listen names another address.
#include "tools/monitor/browser.hpp"
#include "tools/monitor/page.hpp"
#include "tools/monitor/render.hpp"
#include "tools/monitor/sampler.hpp"
#include "tools/monitor/server.hpp"
#include "tools/monitor/site.hpp"

#include "mqi/core/names.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>

#ifndef VXLINK_VERSION
#error "VXLINK_VERSION comes from the build"
#endif

namespace {

// The address, port and interval defaults named here are literals in main as well; change both
// together.
constexpr const char* kUsage =
    "Usage: vxlink-monitor [--store DIR] [--listen HOST:PORT] [--allow-host NAME]... [--alert-queue QUEUE]\n"
    "                      [--interval SECONDS] QMNAME\n"
    "Serves the metrics and a live page of queue manager QMNAME, sampled every SECONDS.\n"
    "\n"
    "  /metrics    the Prometheus text format: per queue depth, uncommitted messages, open handles,\n"
    "              age of the oldest message, MAXDEPTH, messages put and got; per queue manager up,\n"
    "              connections and poison messages moved (what the backend can tell)\n"
    "  /           a page of the queues (sortable, those near MAXDEPTH highlighted), their depths and\n"
    "              put and get rates over time, the connections, and the latest records of the alert\n"
    "              QUEUE, which is only browsed, never emptied\n"
    "  /queue/NAME a page of one queue with its first messages decoded, browsed, never taken\n"
    "  /api/state  the page's data as JSON\n"
    "  /healthz    200 \"ok\" while the last sample reached the running queue manager, else 503 and why\n"
    "\n"
    "Options:\n"
    "  --listen HOST:PORT   where to serve (default 127.0.0.1:9464, loopback only; port 0 picks a\n"
    "                       free one); another address is served with a warning\n"
    "  --allow-host NAME    a host name the monitor answers to besides its address (and localhost\n"
    "                       on loopback), as a reverse proxy or a DNS name gives it; repeatable.\n"
    "                       Requests naming another host get 403\n"
    "  --alert-queue QUEUE  the alert queue whose records the page shows (default none)\n"
    "  --interval SECONDS   how often to sample, 1 to 3600 (default 5)\n"
    "  --store DIR          the store of the embedded queue managers (default MQI_STORE_DIR)\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "MQI_SERVER selects a broker instead of the store. Runs until SIGINT or SIGTERM. Exit status: 0\n"
    "stopped by a signal, 1 cannot listen, 2 bad arguments.\n";

int usage_error(const char* why) {
  std::fprintf(stderr, "vxlink-monitor: %s\n%s", why, kUsage);
  return 2;
}

bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

// A DNS name or an address as a Host header carries it: letters, digits, '.', '-' and ':' (an
// IPv6 address, given without brackets), 1 to 253 characters.
bool valid_host_name(std::string_view name) {
  return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string qmgr, alert_queue, host = "127.0.0.1";
  std::vector<std::string> allowed_hosts;
  int port = 9464;
  long interval_s = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the option's value, so the loop does not take it for an argument of its own. At
    // the end of argv it gives null, which each option tests for.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("vxlink-monitor (vxlink) %s\n", VXLINK_VERSION);
      return 0;
    } else if (a == "--store") {
      const char* v = value();
      if (!v) return usage_error("--store needs a directory");
      // Done before main starts the stopper and builds the sampler: changing the environment while
      // another thread reads it is a data race.
      setenv("MQI_STORE_DIR", v, 1);
    } else if (a == "--listen") {
      const char* v = value();
      std::string s = v ? v : "";
      // The last colon splits, which suits IPv6: [::1]:9464 gives host [::1] and port 9464, and
      // the brackets come off below.
      std::size_t colon = s.rfind(':');
      char* end = nullptr;
      long p = colon == std::string::npos ? -1 : std::strtol(s.c_str() + colon + 1, &end, 10);
      // Refuses a missing colon, an empty host, trailing characters as in 80x, and numbers outside
      // 0 to 65535. A number too large for a long comes back as the largest long and fails the
      // range test too.
      if (colon == std::string::npos || colon == 0 || !end || *end || p < 0 || p > 65535)
        return usage_error("--listen needs HOST:PORT");
      host = s.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      port = static_cast<int>(p);
    } else if (a == "--allow-host") {
      const char* v = value();
      if (!v || !valid_host_name(v)) return usage_error("--allow-host needs a host name");
      allowed_hosts.emplace_back(v);
    } else if (a == "--alert-queue") {
      const char* v = value();
      if (!v || !vxlink::mqi::valid_queue_name(v)) return usage_error("--alert-queue needs a valid queue name");
      alert_queue = v;
    } else if (a == "--interval") {
      const char* v = value();
      char* end = nullptr;
      // A missing value becomes 0 and leaves end null, both refused below.
      interval_s = v ? std::strtol(v, &end, 10) : 0;
      if (!v || !end || *end || interval_s < 1 || interval_s > 3600) return usage_error("--interval needs 1 to 3600 seconds");
    } else if (a.starts_with("--")) {
      return usage_error(("unknown option " + a).c_str());
    } else if (qmgr.empty()) {
      qmgr = a;
    } else {
      return usage_error("one queue manager only");
    }
  }
  if (qmgr.empty()) return usage_error("no queue manager named");
  if (!vxlink::mqi::valid_qmgr_name(qmgr)) return usage_error("the queue-manager name is not valid");

  // SIGINT and SIGTERM end the server; they are taken by a thread of their own.
  sigset_t signals;
  // Blocked before main starts other threads, because a new thread inherits the mask. A thread
  // with these signals unblocked could receive one, and the default action would end the process
  // without the orderly stop below.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Comes before the sampler, so an address that cannot be used ends the program before any
  // sampling.
  vxlink::monitor::Server server(host, port);
  if (!server.listening()) {
    std::fprintf(stderr, "vxlink-monitor: cannot listen on %s:%d: %s\n", host.c_str(), port, server.error().c_str());
    return 1;
  }
  vxlink::monitor::Sampler sampler(qmgr, alert_queue, static_cast<int>(interval_s * 1000));
  vxlink::monitor::QueueBrowser browser(qmgr);
  // The handlers refer to sampler and browser, which must outlive the site; being declared
  // earlier, they are destroyed later. Each handler takes its snapshot when called, not when it is
  // built.
  const vxlink::monitor::Site site{
      .allowed_hosts = allowed_hosts,
      .metrics = [&] { return vxlink::monitor::metrics_text(sampler.snapshot(), VXLINK_VERSION); },
      .state = [&] { return vxlink::monitor::state_json(sampler.snapshot()); },
      .health = [&] {
        auto h = vxlink::monitor::health(sampler.snapshot());
        return std::pair(h.status, std::move(h.text));
      },
      .page = [&](std::string_view query) {
        // All that follows "sort=" is the value: sort=depth&x=1 gives "depth&x=1", which
        // overview_html replaces by name unless kSorts lists it.
        const std::string_view sort = query.starts_with("sort=") ? query.substr(5) : "";
        return vxlink::monitor::overview_html(sampler.snapshot(), sort);
      },
      .queue_page = [&](const std::string& queue) -> std::optional<std::string> {
        // Only an invalid name gives no page. A valid name gets one even if the browse fails, with
        // the error shown on it.
        if (!vxlink::mqi::valid_queue_name(queue)) return std::nullopt;
        std::vector<vxlink::monitor::ShownMessage> messages;
        std::string error;
        // The result needs no test, as queue_html is given both the messages read and the error.
        browser.first(queue, vxlink::monitor::kShownMessages, messages, error);
        return vxlink::monitor::queue_html(sampler.snapshot(), queue, messages, error);
      },
  };
  if (!loopback(host))
    std::fprintf(stderr, "vxlink-monitor: serving on %s, not loopback: whoever reaches it sees the queues and alerts\n",
                 host.c_str());
  // Prints server.port() rather than the port asked for, so port 0 shows the one picked. The
  // bracketed IPv6 host is a temporary that lives until printf has returned.
  std::printf("vxlink-monitor: %s on http://%s:%d/\n", qmgr.c_str(),
              host.find(':') == std::string::npos ? host.c_str() : ("[" + host + "]").c_str(), server.port());
  // Output to a pipe or file is fully buffered, so without the flush the address could stay unseen
  // while the server runs.
  std::fflush(stdout);
  int stop_pipe[2];
  // Returning is still simple here: once the stopper exists it must be joined, as destroying a
  // joinable std::thread calls std::terminate.
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
  // Turns a signal into a byte on the pipe whose read end the server gets. sigwait needs the
  // signals blocked, as done above, and lets ordinary code run in place of a signal handler.
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    const char byte = 0;
    [[maybe_unused]] ssize_t written = write(stop_pipe[1], &byte, 1);
  });
  server.run(site, stop_pipe[0]);
  // A stop from elsewhere than a signal leaves the stopper waiting: wake it.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // Join before closing, since the stopper may still be about to write to the pipe.
  stopper.join();
  close(stop_pipe[0]);
  close(stop_pipe[1]);
  return 0;
}
