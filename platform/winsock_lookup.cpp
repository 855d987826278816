// Host look-ups: the blocking calls, and the asynchronous ones, which run on worker threads and
// come back through the loop's queue. A worker never touches the caller's buffer: the answer is
// copied on the loop's thread as its message leaves the queue, and only if the request is still
// wanted.

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/loop_internal.h"
#include "platform/winsock_host.h"

namespace winsock {
namespace {

// The result of a look-up in plain containers, with no pointer into a caller's buffer, so a worker
// can fill it and another thread can pack it later. Callers test error first and leave the other
// fields alone when it is set.
struct HostData {
  int error = 0;  // Winsock code; 0 = found
  std::string name;
  std::vector<std::string> aliases;
  std::vector<uint32_t> addresses;  // network order
};

HostData ResolveName(const char* name) {
  HostData data;
  // Zeroed, and gethostname is given one byte less than its size, so the name stays terminated
  // even if the host cuts it.
  char own[256] = {};
  if (!*name) {  // the empty name is this host
    ::gethostname(own, sizeof own - 1);
    name = own;
  }
  ::addrinfo hints{};
  hints.ai_family = host::kAfInet;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = host::kSockStream;
  hints.ai_flags = AI_CANONNAME;
  ::addrinfo* list = nullptr;
  int rc = ::getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) {
    // errno goes along because a system failure in getaddrinfo leaves its reason there.
    data.error = internal::ErrorFromLookup(rc, errno);
    return data;
  }
  data.name = list->ai_canonname ? list->ai_canonname : name;
  // If the resolver's canonical name differs from the one asked for, the latter becomes the only
  // alias: asking for "www" and getting "box1" gives the name "box1" with alias "www".
  if (data.name != name) data.aliases.push_back(name);
  for (::addrinfo* a = list; a; a = a->ai_next) {
    uint32_t address;
    std::memcpy(&address, &reinterpret_cast<::sockaddr_in*>(a->ai_addr)->sin_addr, 4);
    bool known = false;
    // Repeated addresses are dropped and the resolver's order is kept.
    for (uint32_t seen : data.addresses) known = known || seen == address;
    if (!known) data.addresses.push_back(address);
  }
  ::freeaddrinfo(list);
  if (data.addresses.empty()) data.error = WSANO_DATA;
  return data;
}

HostData ResolveAddress(uint32_t address) {
  HostData data;
  ::sockaddr_in in{};
  in.sin_family = host::kAfInet;
  std::memcpy(&in.sin_addr, &address, 4);
  char name[1025];
  // NI_NAMEREQD makes an address without a name an error; otherwise its dotted text would come
  // back as if it were a host name.
  int rc = ::getnameinfo(reinterpret_cast<::sockaddr*>(&in), sizeof in, name, sizeof name,
                         nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    data.error = internal::ErrorFromLookup(rc, errno);
    return data;
  }
  data.name = name;
  data.addresses.push_back(address);
  return data;
}

// Lays a hostent with its lists and texts out in `buffer`; returns the bytes needed (nothing is
// written when that is more than `length`).
int PackHostent(const HostData& data, char* buffer, int length) {
  uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  // Bytes to the next pointer boundary. With 8-byte pointers, a start that leaves 3 gives 8 - 3 =
  // 5; an aligned start gives 8 % 8 = 0, which is what the outer modulo is for.
  size_t pad = (alignof(char*) - start % alignof(char*)) % alignof(char*);
  size_t entry = pad;
  size_t aliasList = entry + sizeof(struct hostent);
  // Pointer-bearing parts come first, then the 4-byte addresses, then the texts, so the single pad
  // at the front aligns them all. The extra entry in each list is its closing null: one alias and
  // two addresses take 16 and 24 bytes of 8-byte pointers.
  size_t addressList = aliasList + (data.aliases.size() + 1) * sizeof(char*);
  size_t addresses = addressList + (data.addresses.size() + 1) * sizeof(char*);
  size_t texts = addresses + data.addresses.size() * 4;
  size_t total = texts + data.name.size() + 1;
  for (const std::string& a : data.aliases) total += a.size() + 1;
  // Leaving before the first write makes a null buffer with length 0 a plain question about size.
  if (total > static_cast<size_t>(length) || !buffer) return static_cast<int>(total);

  auto* h = reinterpret_cast<struct hostent*>(buffer + entry);
  auto** aliasPointers = reinterpret_cast<char**>(buffer + aliasList);
  auto** addressPointers = reinterpret_cast<char**>(buffer + addressList);
  char* text = buffer + texts;
  h->h_name = text;
  std::memcpy(text, data.name.c_str(), data.name.size() + 1);
  text += data.name.size() + 1;
  for (size_t i = 0; i < data.aliases.size(); ++i) {
    aliasPointers[i] = text;
    std::memcpy(text, data.aliases[i].c_str(), data.aliases[i].size() + 1);
    text += data.aliases[i].size() + 1;
  }
  aliasPointers[data.aliases.size()] = nullptr;
  for (size_t i = 0; i < data.addresses.size(); ++i) {
    char* slot = buffer + addresses + 4 * i;
    std::memcpy(slot, &data.addresses[i], 4);
    addressPointers[i] = slot;
  }
  addressPointers[data.addresses.size()] = nullptr;
  h->h_aliases = aliasPointers;
  h->h_addrtype = AF_INET;
  h->h_length = 4;
  h->h_addr_list = addressPointers;
  return static_cast<int>(total);
}

// The blocking calls answer in a buffer of the calling thread, valid until its next call.
struct hostent* ThreadHostent(const HostData& data) {
  if (data.error) {
    internal::Fail(data.error);
    return nullptr;
  }
  thread_local std::vector<char> storage;
  int needed = PackHostent(data, nullptr, 0);
  // The size was measured with a null buffer, hence with a pad of 0; alignof(char*) more bytes
  // cover whatever pad the real storage needs.
  storage.assign(static_cast<size_t>(needed) + alignof(char*), 0);
  char* base = storage.data();
  PackHostent(data, base, static_cast<int>(storage.size()));
  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  // Must stay the same sum as in PackHostent, since this is how the hostent's place in the storage
  // is found again.
  size_t pad = (alignof(char*) - start % alignof(char*)) % alignof(char*);
  return reinterpret_cast<struct hostent*>(base + pad);
}

// Shared by the live map, the queue, the worker and the posted message's action, so cancelling can
// drop the live entry while a worker still uses the request.
struct Request {
  uintptr_t id;
  HWND window;
  UINT message;
  // The caller's memory, written only in Answer's delivery action; it has to stay valid until the
  // message is taken or the request is cancelled.
  char* buffer;
  int length;
  bool byAddress;
  std::string name;
  uint32_t address;
  bool cancelled = false;  // guarded by Lookups::mutex
};

// The mutex guards all the fields. A request sits in waiting until a worker takes it, and in live
// until it is delivered, cancelled or cannot be posted.
struct Lookups {
  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::shared_ptr<Request>> waiting;
  std::unordered_map<uintptr_t, std::shared_ptr<Request>> live;
  // Starts at 1 so that no request's handle is null, the value that reports failure.
  uintptr_t next = 1;
  int workers = 0;
  int idle = 0;
};

Lookups& L() {
  static Lookups* lookups = new Lookups;  // never destroyed: workers may outlive main
  return *lookups;
}

constexpr int kMaxWorkers = 8;

// Called without the lock: the resolver may block for long, and new requests and cancels must get
// through meanwhile. The delivery action takes the mutex itself.
void Answer(const std::shared_ptr<Request>& request) {
  Lookups& l = L();
  HostData data = request->byAddress ? ResolveAddress(request->address)
                                     : ResolveName(request->name.c_str());
  int needed = data.error ? 0 : PackHostent(data, nullptr, 0);
  int error = data.error;
  if (!error && needed > request->length) error = WSAENOBUFS;
  // A short buffer still reports the size needed, so the caller can retry: 100 bytes needed with
  // room for 64 replies 100 and WSAENOBUFS. Other errors reply with size 0.
  LPARAM reply = WSAMAKEASYNCREPLY(error && error != WSAENOBUFS ? 0 : needed, error);
  auto deliver = [request, data = std::move(data), error]() {
    Lookups& l = L();
    std::lock_guard lock(l.mutex);
    // Checked under the mutex WSACancelAsyncRequest holds, so once a cancel has succeeded the
    // caller's buffer is not written.
    if (request->cancelled) return false;
    l.live.erase(request->id);
    if (!error) PackHostent(data, request->buffer, request->length);
    return true;
  };
  BOOL posted = platform::loop::PostMessageWithAction(
      request->window, request->message, static_cast<WPARAM>(request->id), reply, deliver);
  if (!posted) {
    std::lock_guard lock(l.mutex);
    // No message will carry this answer, so the entry is removed here instead of in the action.
    l.live.erase(request->id);
  }
}

void Worker() {
  Lookups& l = L();
  std::unique_lock lock(l.mutex);
  for (;;) {
    ++l.idle;
    // The predicate is tested before sleeping, so a request queued before this thread first got
    // the lock is not missed.
    l.work.wait(lock, [&] { return !l.waiting.empty(); });
    --l.idle;
    std::shared_ptr<Request> request = l.waiting.front();
    l.waiting.pop_front();
    // Cancelled while still queued: its live entry is already gone, and no look-up is spent on it.
    if (request->cancelled) continue;
    lock.unlock();
    Answer(request);
    lock.lock();
  }
}

HANDLE Start(std::shared_ptr<Request> request) {
  Lookups& l = L();
  std::lock_guard lock(l.mutex);
  request->id = l.next++;
  l.live.emplace(request->id, request);
  l.waiting.push_back(request);
  if (l.idle == 0 && l.workers < kMaxWorkers) {
    ++l.workers;
    // The new thread blocks on the mutex until Start returns, and by then the request is in the
    // queue.
    std::thread(Worker).detach();
  }
  l.work.notify_one();
  // The handle is just the request's number, which WSACancelAsyncRequest turns back into a key of
  // live.
  return reinterpret_cast<HANDLE>(request->id);
}

// The part of a look-up that both kinds share: where the answer goes and whom it is told.
std::shared_ptr<Request> NewRequest(HWND window, u_int message, char* buffer, int bufferLength) {
  auto request = std::make_shared<Request>();
  request->window = window;
  request->message = message;
  request->buffer = buffer;
  request->length = bufferLength;
  return request;
}

}  // namespace

struct hostent* gethostbyname(const char* name) {
  if (!name) {
    internal::Fail(WSAEFAULT);
    return nullptr;
  }
  return ThreadHostent(ResolveName(name));
}

struct hostent* gethostbyaddr(const char* address, int length, int type) {
  if (!address) {
    internal::Fail(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET || length != 4) {
    internal::Fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  uint32_t value;
  // Copied bytewise because a char pointer need not be aligned for a uint32_t; the bytes stay in
  // network order.
  std::memcpy(&value, address, 4);
  return ThreadHostent(ResolveAddress(value));
}

HANDLE WSAAsyncGetHostByName(HWND window, u_int message, const char* name, char* buffer,
                             int bufferLength) {
  if (!name || !buffer || bufferLength < 0) {
    internal::Fail(WSAEFAULT);
    return nullptr;
  }
  if (!IsWindow(window)) {
    internal::Fail(WSAEINVAL);
    return nullptr;
  }
  auto request = NewRequest(window, message, buffer, bufferLength);
  request->byAddress = false;
  // The request keeps its own copy, so the caller's text may go away once this returns.
  request->name = name;
  request->address = 0;
  return Start(std::move(request));
}

HANDLE WSAAsyncGetHostByAddr(HWND window, u_int message, const char* address, int length,
                             int type, char* buffer, int bufferLength) {
  if (!address || !buffer || bufferLength < 0) {
    internal::Fail(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET || length != 4) {
    internal::Fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  if (!IsWindow(window)) {
    internal::Fail(WSAEINVAL);
    return nullptr;
  }
  auto request = NewRequest(window, message, buffer, bufferLength);
  request->byAddress = true;
  std::memcpy(&request->address, address, 4);
  return Start(std::move(request));
}

int WSACancelAsyncRequest(HANDLE handle) {
  Lookups& l = L();
  std::lock_guard lock(l.mutex);
  uintptr_t id = reinterpret_cast<uintptr_t>(handle);
  auto it = l.live.find(id);
  // Numbers below next were given out, so one missing from live is finished or already cancelled.
  // With next at 4, handle 2 gives WSAEALREADY, while 0 or 9 gives WSAEINVAL.
  if (it == l.live.end()) return internal::Fail(id > 0 && id < l.next ? WSAEALREADY : WSAEINVAL);
  // The flag reaches a worker or a posted message that still holds the request after the map lets
  // go of it.
  it->second->cancelled = true;
  l.live.erase(it);
  return 0;
}

}  // namespace winsock
