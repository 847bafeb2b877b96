/*
 * Runs HTTPS requests through libcurl on one worker thread and hands each result to the main
 * queue. send() puts a task in an inbox guarded by a mutex and wakes the worker, whose loop gives
 * the task an easy handle, drives it in the multi handle and ends it in finish(), which frees the
 * libcurl objects and posts the completion. Cancelling sets an atomic flag and wakes the same
 * loop. Other threads touch just the inbox, the stop flag, the cancelled flag and the wake-up
 * call, so the transfer state itself needs no lock.
 */
#include "platform/net/HttpSession.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/MainQueue.h"

#ifdef TOLVANE_NET_TEST_HOOKS
#include "platform/net/TestHooks.h"
#endif

namespace net {

#ifdef TOLVANE_NET_TEST_HOOKS
namespace {
// Guards the three values below: tests set them from their own threads while configure() reads
// them on the worker thread.
std::mutex hooksMutex;
int loopbackPort = 0;
std::string loopbackCa;
std::chrono::milliseconds idleCap{0};
}  // namespace

namespace testing {
// Takes effect for transfers configured after this call; one already started keeps the port and CA
// it was given.
void useLoopbackServer(int port, const std::string& caFile) {
  std::lock_guard lock(hooksMutex);
  loopbackPort = port;
  loopbackCa = caFile;
}
void clearLoopbackServer() {
  std::lock_guard lock(hooksMutex);
  loopbackPort = 0;
  loopbackCa.clear();
}
void capIdleTimeout(std::chrono::milliseconds cap) {
  std::lock_guard lock(hooksMutex);
  idleCap = cap;
}
}  // namespace testing
#endif

struct HttpTask::State {
  HttpRequest request;
  HttpSession::Completion completion;
  std::atomic<bool> cancelled{false};
  // Weak, so a task its caller keeps does not hold the worker and its handles alive after the
  // session is gone.
  std::weak_ptr<HttpSession::Worker> worker;
  // Worker-thread side.
  CURL* easy = nullptr;
  // libcurl uses both lists by pointer without copying them, so they must outlive the easy handle.
  curl_slist* headerList = nullptr;
  curl_slist* connectList = nullptr;
  std::string body;
  bool tooLarge = false;
  std::chrono::milliseconds idle{0};
  std::chrono::steady_clock::time_point lastMoved;
  // A value no count can have: the first look finds 0 or more, sees a change and starts the idle
  // clock there.
  curl_off_t bytesMoved = -1;
};

namespace {

using TaskState = HttpTask::State;

void deliver(const std::shared_ptr<TaskState>& task, HttpResult result) {
  base::MainQueue::shared().async([task, result = std::move(result)]() mutable {
    // Read here, on the main queue, to catch a cancel() that lands between the end of the transfer
    // and this call.
    if (task->cancelled.load()) result = HttpResult{HttpError::Cancelled, 0, {}};
    // Moved out and cleared before the call, so that what the completion captured, perhaps the
    // task itself, is released after one run and no reference cycle stays behind.
    auto completion = std::move(task->completion);
    task->completion = nullptr;
    if (completion) completion(std::move(result));
  });
}

// A return other than the byte count makes libcurl end the transfer with CURLE_WRITE_ERROR. With a
// limit of 10 and 8 bytes held, a chunk of 2 is kept and a chunk of 3 is refused whole.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* task = static_cast<TaskState*>(user);
  const std::size_t n = size * count;
  if (task->body.size() + n > task->request.maxResponseBytes) {
    task->tooLarge = true;
    return 0;
  }
  task->body.append(data, n);
  return n;
}

// A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, so a cancel can take effect
// inside curl_multi_perform and not just between passes of the loop.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TaskState*>(user)->cancelled.load() ? 1 : 0;
}

// A CR or LF would end the header line early and begin another; a NUL would cut the text short
// where libcurl reads it as a C string.
bool sendable(const std::string& text) {
  return text.find_first_of("\r\n", 0) == std::string::npos && text.find('\0') == std::string::npos;
}

HttpError errorFor(CURLcode code, const TaskState& task) {
  switch (code) {
    case CURLE_OK: return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpError::BadRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpError::Tls;
    // The code alone does not say why the write failed; the flag set by onBody() does.
    case CURLE_WRITE_ERROR: return task.tooLarge ? HttpError::TooLarge : HttpError::Transport;
    case CURLE_ABORTED_BY_CALLBACK: return HttpError::Cancelled;
    default: return HttpError::Transport;
  }
}

}  // namespace

struct HttpSession::Worker {
  std::mutex mutex;
  std::deque<std::shared_ptr<TaskState>> incoming;
  bool stopping = false;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::vector<std::shared_ptr<TaskState>> active;  // worker thread only
  std::thread thread;

  Worker() {
    static std::once_flag once;
    // libcurl's global set-up belongs to the process, so it runs once however many sessions are
    // made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    share = curl_share_init();
    // One thread uses the share, so it needs no lock callbacks.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }

  ~Worker() {
    curl_share_cleanup(share);
    curl_multi_cleanup(multi);
  }

  // curl_multi_wakeup may be called from other threads. A wake that comes before the worker
  // reaches curl_multi_poll makes that poll return at once, so a task pushed in between does not
  // wait.
  void wake() { curl_multi_wakeup(multi); }

  // Returns the error that refuses the request before anything is sent.
  HttpError configure(TaskState& task) {
    const HttpRequest& request = task.request;
    if (request.url.rfind("https://", 0) != 0) return HttpError::BadRequest;
    CURL* easy = task.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    // A raw pointer: it stays valid because `active` holds the task until finish() has cleaned up
    // the easy handle.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &task);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &task);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    auto idle = request.idleTimeout;
#ifdef TOLVANE_NET_TEST_HOOKS
    {
      std::lock_guard lock(hooksMutex);
      if (loopbackPort == 0) return HttpError::Connect;
      const std::string connectTo = "::127.0.0.1:" + std::to_string(loopbackPort);
      task.connectList = curl_slist_append(nullptr, connectTo.c_str());
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, task.connectList);
      curl_easy_setopt(easy, CURLOPT_CAINFO, loopbackCa.c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
      if (idleCap.count() > 0) idle = std::min(idle, idleCap);
    }
#endif
    // An idle limit: connecting (TLS included), then any stretch without a byte
    // moving either way, which the worker's loop watches (libcurl's low-speed
    // check averages over several seconds, so it would let a stall after the
    // upload run long).
    const long idleMs = std::max<long>(1, static_cast<long>(idle.count()));
    // idleMs is at least 1 because libcurl takes 0 as its own default connect limit; the total
    // below is raised the same way, since 0 there means no limit.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMs);
    // And a limit on the whole transfer: a server that sends a byte now and
    // then is never idle, yet must not hold the request for ever.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(request.totalTimeout.count())));
    task.idle = std::chrono::milliseconds(idleMs);
    task.lastMoved = std::chrono::steady_clock::now();

    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (!sendable(request.method) || request.method.empty()) return HttpError::BadRequest;
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      // libcurl keeps this pointer and makes no copy, so the body must stay unchanged in the task
      // until the transfer ends. The explicit size lets it hold NUL bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }

    // Local until the loop is through, so a refusal inside the loop has to free it; once stored in
    // the task it is freed by finish().
    curl_slist* list = nullptr;
    bool expectSet = false;
    for (const auto& [name, value] : request.headers.fields()) {
      // A colon inside a name would move the point where the name ends and the value begins.
      if (name.empty() || !sendable(name) || !sendable(value) || name.find(':') != std::string::npos) {
        curl_slist_free_all(list);
        return HttpError::BadRequest;
      }
      if (strcasecmp(name.c_str(), "Expect") == 0) expectSet = true;
      // "Name;" is libcurl's way of sending a field with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // A bare "Expect:" stops libcurl from adding "Expect: 100-continue" by itself and pausing
    // before it sends a larger body. A caller's own Expect field is left alone.
    if (!expectSet) list = curl_slist_append(list, "Expect:");
    task.headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return HttpError::None;
  }

  // The one way a task ends, from whatever cause. `task` must not refer to an element of `active`,
  // because the erase below would shift or destroy it before deliver() uses it; callers pass a
  // copy held elsewhere.
  void finish(const std::shared_ptr<TaskState>& task, HttpResult result) {
    if (task->easy) {
      // The handle leaves the multi before it is cleaned up, and the lists are freed after it
      // because it still points at them.
      curl_multi_remove_handle(multi, task->easy);
      curl_easy_cleanup(task->easy);
      task->easy = nullptr;
    }
    curl_slist_free_all(task->headerList);
    curl_slist_free_all(task->connectList);
    task->headerList = nullptr;
    task->connectList = nullptr;
    active.erase(std::remove(active.begin(), active.end(), task), active.end());
    deliver(task, std::move(result));
  }

  void start(const std::shared_ptr<TaskState>& task) {
    task->easy = curl_easy_init();
    // Added before anything can fail, so that each path, early refusals included, ends through
    // finish().
    active.push_back(task);
    if (!task->easy) {
      finish(task, {HttpError::Transport, 0, {}});
      return;
    }
    if (const HttpError refused = configure(*task); refused != HttpError::None) {
      finish(task, {refused, 0, {}});
      return;
    }
    curl_easy_setopt(task->easy, CURLOPT_PRIVATE, task.get());
    curl_multi_add_handle(multi, task->easy);
  }

  void completed(CURL* easy, CURLcode code) {
    auto it = std::find_if(active.begin(), active.end(), [easy](const auto& t) { return t->easy == easy; });
    if (it == active.end()) return;
    // A copy, since finish() erases the element `it` points to.
    const std::shared_ptr<TaskState> task = *it;
    HttpResult result;
    result.error = errorFor(code, *task);
    if (result.error == HttpError::None) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      result.status = static_cast<int>(status);
      // A 302 reports Redirect with status 302 and without its body; a 404 is no error here and
      // reports its status and body.
      if (status >= 300 && status < 400) {
        result.error = HttpError::Redirect;
      } else {
        result.body = std::move(task->body);
      }
    }
    finish(task, std::move(result));
  }

  // Ends every transfer that moved no byte for longer than it may stay idle.
  void watchIdle() {
    const auto now = std::chrono::steady_clock::now();
    // A copy, because finish() erases from `active` during the loop.
    auto watched = active;
    for (auto& task : watched) {
      if (!task->easy) continue;
      curl_off_t down = 0, up = 0;
      long headers = 0;
      curl_easy_getinfo(task->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
      curl_easy_getinfo(task->easy, CURLINFO_SIZE_UPLOAD_T, &up);
      curl_easy_getinfo(task->easy, CURLINFO_HEADER_SIZE, &headers);
      // Headers count too, so an answer still sending its headers is not idle. With a limit of 500
      // ms and the last change seen at 1000 ms, the first pass after 1500 ms ends the transfer.
      const curl_off_t moved = down + up + headers;
      if (moved != task->bytesMoved) {
        task->bytesMoved = moved;
        task->lastMoved = now;
      } else if (now - task->lastMoved > task->idle) {
        finish(task, {HttpError::Timeout, 0, {}});
      }
    }
  }

  void run() {
    for (;;) {
      std::deque<std::shared_ptr<TaskState>> arrived;
      bool stop;
      {
        // Held just for the swap, so send() never waits on a transfer. The stop flag is read under
        // the same lock, so tasks sent before the stop are in `arrived`.
        std::lock_guard lock(mutex);
        arrived.swap(incoming);
        stop = stopping;
      }
      for (auto& task : arrived) start(task);
      // Tasks that have just arrived were started first, so they are in `active` and get their
      // completion too.
      if (stop) {
        auto left = active;
        for (auto& task : left) finish(task, {HttpError::Cancelled, 0, {}});
        return;
      }
      auto cancelled = active;
      for (auto& task : cancelled) {
        if (task->cancelled.load()) finish(task, {HttpError::Cancelled, 0, {}});
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        // The message is no longer valid once finish() removes its handle, so its handle and
        // result are passed on as values.
        if (message->msg == CURLMSG_DONE) completed(message->easy_handle, message->data.result);
      }
      watchIdle();
      // The 100 ms bound keeps watchIdle() running when no socket stirs, so an idle transfer may
      // end about that much late.
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
  }
};

void HttpTask::cancel() {
  if (!state_) return;
  state_->cancelled.store(true);
  // The lock keeps the worker alive during the wake. If the session is already gone, setting the
  // flag is enough: a result still waiting on the main queue will see it.
  if (auto worker = state_->worker.lock()) worker->wake();
}

bool HttpTask::isCancelled() const { return state_ && state_->cancelled.load(); }

HttpSession::HttpSession() : worker_(std::make_shared<Worker>()) {
  // A raw pointer is enough, because the destructor joins the thread before the session lets go of
  // the worker.
  worker_->thread = std::thread([worker = worker_.get()] { worker->run(); });
}

HttpSession::~HttpSession() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
  }
  // Without the wake the join could wait out a poll. Completions posted by the stopping worker may
  // run after the session is gone, as they hold the task and not the session.
  worker_->wake();
  worker_->thread.join();
}

std::shared_ptr<HttpTask> HttpSession::send(HttpRequest request, Completion completion) {
  auto task = std::make_shared<HttpTask>();
  task->state_ = std::make_shared<TaskState>();
  task->state_->request = std::move(request);
  task->state_->completion = std::move(completion);
  task->state_->worker = worker_;
  {
    // The task is filled in before it is pushed, and the mutex makes those writes visible to the
    // worker.
    std::lock_guard lock(worker_->mutex);
    worker_->incoming.push_back(task->state_);
  }
  worker_->wake();
  return task;
}

}  // namespace net
