// The steps that the server's transfers are held to, done the plain way (each chunk read into a
// buffer and sent at once, one chunk per connection and turn), with a peer process that behaves
// as curl does: a reference for the transfer benchmark to set beside the server's and vsftpd's
// rates.
//
// The steps: every socket send or receive moves at most 4096 bytes; the file moves in 16384-byte
// chunks, each read or written at its own offset, and the file is found afresh by its name once in
// every millisecond, the chunks in between sharing that open (as the server's file layer does;
// every chunk opened and closed again costs a third of the rate on this kind of host). How the
// 4096-byte steps reach the host is the socket layer's own affair, and here they reach it as
// cheaply as the server's layer hands them over: the steps of one chunk in one host send, and
// host reads of up to 512 KB, handed out 4096 bytes at a time.
//
//   bench_fixed_steps download FILE             one connection; the peer reads 16 KB at a time
//   bench_fixed_steps parallel FILE N           N downloads served by one thread with epoll
//   bench_fixed_steps ftp FILE FOLDER           one FTP session for curl: RETR sends FILE, STOR
//                                               writes into FOLDER; prints "port <n>" first
//
// The first two print one line "rate <bytes per second> bytes <bytes> seconds <seconds>", timed
// from the accepted connections to the last byte taken by the peers; with ftp, curl measures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kStep = 4096;
constexpr size_t kChunk = 16384;
constexpr size_t kReaderBuffer = 16384;  // curl's download buffer
constexpr size_t kReadAhead = 524288;    // one host read serves many 4096-byte steps

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_fixed_steps: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void ensure(bool condition, const char* what) {
  if (!condition) fail(what);
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(uint64_t bytes, double seconds) {
  std::printf("rate %.0f bytes %llu seconds %.6f\n", bytes / (seconds > 0 ? seconds : 1e-9),
              static_cast<unsigned long long>(bytes), seconds);
}

uint64_t file_size(const char* path) {
  struct stat status {};
  ensure(stat(path, &status) == 0, path);
  return static_cast<uint64_t>(status.st_size);
}

struct Listener {
  int fd = -1;
  sockaddr_in address{};
};

Listener listen_on_loopback(int backlog) {
  Listener listener;
  listener.fd = socket(AF_INET, SOCK_STREAM, 0);
  ensure(listener.fd >= 0, "socket");
  listener.address.sin_family = AF_INET;
  listener.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ensure(bind(listener.fd, reinterpret_cast<sockaddr*>(&listener.address),
              sizeof listener.address) == 0, "bind");
  ensure(listen(listener.fd, backlog) == 0, "listen");
  socklen_t length = sizeof listener.address;
  ensure(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&listener.address), &length) == 0,
         "getsockname");
  return listener;
}

int connect_to(const Listener& listener) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ensure(fd >= 0, "socket");
  ensure(connect(fd, reinterpret_cast<const sockaddr*>(&listener.address),
                 sizeof listener.address) == 0, "connect");
  return fd;
}

// A peer process reading a download as curl does; it writes the byte count it took into tally.
pid_t start_reader(const Listener& listener, int tally) {
  pid_t child = fork();
  ensure(child >= 0, "fork");
  if (child == 0) {
    int fd = connect_to(listener);
    static char buffer[kReaderBuffer];
    uint64_t taken = 0;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) taken += got;
    ssize_t written = write(tally, &taken, sizeof taken);  // one small write: atomic on a pipe
    _exit(got == 0 && written == sizeof taken ? 0 : 1);
  }
  return child;
}

// Waits for the readers and sums what they took; fails unless each took expected bytes.
uint64_t collect(const std::vector<pid_t>& readers, int tally, uint64_t expected) {
  uint64_t total = 0;
  for (pid_t reader : readers) {
    int status = 0;
    ensure(waitpid(reader, &status, 0) == reader, "waitpid");
    ensure(WIFEXITED(status) && WEXITSTATUS(status) == 0, "reader failed");
  }
  for (size_t i = 0; i < readers.size(); ++i) {
    uint64_t taken = 0;
    ensure(read(tally, &taken, sizeof taken) == sizeof taken, "reader tally");
    if (taken != expected) {
      std::fprintf(stderr, "bench_fixed_steps: a reader took %llu bytes of %llu\n",
                   static_cast<unsigned long long>(taken),
                   static_cast<unsigned long long>(expected));
      std::exit(1);
    }
    total += taken;
  }
  return total;
}

// A file named within a folder held open, so that opening it looks up one name only; the open
// of the current millisecond.
struct Place {
  int folder = -1;
  std::string name;
  int file = -1;
  std::chrono::steady_clock::time_point openedAt;
};

// The file's descriptor for a chunk: opened afresh once a millisecond has passed.
int chunk_file(Place& place, int flags) {
  auto now = std::chrono::steady_clock::now();
  if (place.file >= 0 && now - place.openedAt < std::chrono::milliseconds(1)) return place.file;
  if (place.file >= 0) close(place.file);
  place.file = openat(place.folder, place.name.c_str(), flags);
  ensure(place.file >= 0, place.name.c_str());
  place.openedAt = now;
  return place.file;
}

Place place_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  Place place;
  place.folder = open(folder.c_str(), O_PATH | O_DIRECTORY);
  ensure(place.folder >= 0, folder.c_str());
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  return place;
}

void close_place(Place& place) {
  if (place.file >= 0) close(place.file);
  close(place.folder);
  place = Place();
}

// One chunk of the file, read at its offset.
ssize_t read_chunk(Place& place, char* chunk, uint64_t offset) {
  ssize_t got = pread(chunk_file(place, O_RDONLY), chunk, kChunk, static_cast<off_t>(offset));
  ensure(got >= 0, "pread");
  return got;
}

// The file sent over a connection, chunk by chunk.
void send_file(int connection, Place& place) {
  static char chunk[kChunk];
  uint64_t offset = 0;
  for (;;) {
    ssize_t length = read_chunk(place, chunk, offset);
    if (length == 0) break;
    offset += length;
    // The chunk's 4096-byte steps, handed to the host in one call.
    for (ssize_t at = 0; at < length;) {
      ssize_t sent = send(connection, chunk + at, length - at, 0);
      ensure(sent > 0, "send");
      at += sent;
    }
  }
}

int run_download(const char* path) {
  uint64_t size = file_size(path);
  Place place = place_of(path);
  Listener listener = listen_on_loopback(1);
  int tally[2];
  ensure(pipe(tally) == 0, "pipe");
  pid_t reader = start_reader(listener, tally[1]);
  int connection = accept(listener.fd, nullptr, nullptr);
  ensure(connection >= 0, "accept");
  Clock::time_point start = Clock::now();
  send_file(connection, place);
  close(connection);
  uint64_t taken = collect({reader}, tally[0], size);
  report(taken, seconds_since(start));
  return 0;
}

// A chunk appended to the target.
void append_chunk(Place& target, const char* chunk, size_t length) {
  ensure(write(chunk_file(target, O_WRONLY | O_APPEND), chunk, length) ==
             static_cast<ssize_t>(length),
         "write");
}

// What arrives on a connection until its end, appended to the target chunk by chunk.
void receive_file(int connection, Place& place) {
  static char chunk[kChunk];
  static char ahead[kReadAhead];
  size_t aheadAt = 0, aheadEnd = 0;
  size_t filled = 0;
  for (;;) {
    if (aheadAt == aheadEnd) {
      ssize_t got = recv(connection, ahead, sizeof ahead, 0);
      ensure(got >= 0, "recv");
      if (got == 0) break;
      aheadAt = 0;
      aheadEnd = static_cast<size_t>(got);
    }
    // One 4096-byte step from what the host read.
    size_t room = kChunk - filled < kStep ? kChunk - filled : kStep;
    size_t take = aheadEnd - aheadAt < room ? aheadEnd - aheadAt : room;
    std::memcpy(chunk + filled, ahead + aheadAt, take);
    aheadAt += take;
    filled += take;
    if (filled == kChunk) {
      append_chunk(place, chunk, filled);
      filled = 0;
    }
  }
  if (filled > 0) append_chunk(place, chunk, filled);
}

struct Download {
  int socket = -1;
  uint64_t offset = 0;  // of the next chunk in the file
  char chunk[kChunk];
  size_t length = 0;    // of the chunk held
  size_t at = 0;        // sent of it
};

// One turn for a connection whose socket can take more: the next chunk read if the held one is
// sent, then its steps in one host send. Returns false once its file has gone out.
bool step(Download& download, Place& place) {
  if (download.at == download.length) {
    download.length = read_chunk(place, download.chunk, download.offset);
    download.at = 0;
    if (download.length == 0) return false;
    download.offset += download.length;
  }
  size_t left = download.length - download.at;
  ssize_t sent = send(download.socket, download.chunk + download.at, left, 0);
  if (sent < 0) {
    ensure(errno == EAGAIN || errno == EWOULDBLOCK, "send");
    return true;
  }
  download.at += sent;
  return true;
}

int run_parallel(const char* path, int count) {
  uint64_t size = file_size(path);
  Place place = place_of(path);
  Listener listener = listen_on_loopback(count);
  int tally[2];
  ensure(pipe(tally) == 0, "pipe");
  std::vector<pid_t> readers;
  for (int i = 0; i < count; ++i) readers.push_back(start_reader(listener, tally[1]));
  int poller = epoll_create1(0);
  ensure(poller >= 0, "epoll_create1");
  std::vector<Download> downloads(count);
  for (int i = 0; i < count; ++i) {
    downloads[i].socket = accept(listener.fd, nullptr, nullptr);
    ensure(downloads[i].socket >= 0, "accept");
    ensure(fcntl(downloads[i].socket, F_SETFL, O_NONBLOCK) == 0, "fcntl");
    epoll_event interest{};
    interest.events = EPOLLOUT;  // level-triggered: a connection that can go on is reported again
    interest.data.u32 = i;
    ensure(epoll_ctl(poller, EPOLL_CTL_ADD, downloads[i].socket, &interest) == 0, "epoll_ctl");
  }
  Clock::time_point start = Clock::now();
  std::vector<epoll_event> ready(count);
  for (int running = count; running > 0;) {
    int turn = epoll_wait(poller, ready.data(), count, -1);
    if (turn < 0 && errno == EINTR) continue;
    ensure(turn >= 0, "epoll_wait");
    for (int i = 0; i < turn; ++i) {
      Download& download = downloads[ready[i].data.u32];
      if (!step(download, place)) {
        close(download.socket);  // also leaves the epoll set
        --running;
      }
    }
  }
  uint64_t taken = collect(readers, tally[0], size);
  report(taken, seconds_since(start));
  return 0;
}

// Just enough FTP for one curl session (USER, PASS, PWD, CWD, TYPE, PASV, SIZE, RETR, STOR,
// QUIT), so the plain steps are measured by the same client, the same way, as the servers. RETR
// sends FILE whatever it is asked for; STOR writes into FOLDER under the name it is given.
struct Control {
  int fd;
  std::string pending;
  bool line(std::string& text) {
    for (;;) {
      size_t end = pending.find("\r\n");
      if (end != std::string::npos) {
        text = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
      }
      char buffer[512];
      ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      pending.append(buffer, got);
    }
  }
  void say(const std::string& text) {
    std::string reply = text + "\r\n";
    ensure(send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size()),
           "reply");
  }
};

int run_ftp(const char* path, const char* folder) {
  Listener listener = listen_on_loopback(1);
  std::printf("port %d\n", ntohs(listener.address.sin_port));
  std::fflush(stdout);
  Control control{accept(listener.fd, nullptr, nullptr), {}};
  ensure(control.fd >= 0, "accept");
  int one = 1;
  setsockopt(control.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  control.say("220 plain steps");
  Listener passive;
  std::string text;
  while (control.line(text)) {
    std::string verb = text.substr(0, text.find(' '));
    std::string argument = text.size() > verb.size() ? text.substr(verb.size() + 1) : "";
    if (verb == "USER") {
      control.say("331 any password");
    } else if (verb == "PASS") {
      control.say("230 in");
    } else if (verb == "PWD") {
      control.say("257 \"/\"");
    } else if (verb == "CWD" || verb == "TYPE") {
      control.say("200 ok");
    } else if (verb == "SIZE") {
      control.say("213 " + std::to_string(file_size(path)));
    } else if (verb == "PASV") {
      if (passive.fd >= 0) close(passive.fd);
      passive = listen_on_loopback(1);
      int port = ntohs(passive.address.sin_port);
      control.say("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ")");
    } else if ((verb == "RETR" || verb == "STOR") && passive.fd >= 0) {
      control.say("150 data");
      int data = accept(passive.fd, nullptr, nullptr);
      ensure(data >= 0, "accept data");
      close(passive.fd);
      passive.fd = -1;
      if (verb == "RETR") {
        Place place = place_of(path);
        send_file(data, place);
        close_place(place);
      } else {
        std::string target = std::string(folder) + "/" + argument;
        int created = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ensure(created >= 0, target.c_str());
        close(created);
        Place place = place_of(target);
        receive_file(data, place);
        close_place(place);
      }
      close(data);
      control.say("226 done");
    } else if (verb == "QUIT") {
      control.say("221 bye");
      break;
    } else {
      control.say("502 not here");
    }
  }
  close(control.fd);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_fixed_steps download FILE\n"
               "       bench_fixed_steps parallel FILE N\n"
               "       bench_fixed_steps ftp FILE FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && argc == 3) return run_download(argv[2]);
  if (mode == "ftp" && argc == 4) return run_ftp(argv[2], argv[3]);
  if (mode == "parallel" && argc == 4) {
    int count = std::atoi(argv[3]);
    if (count < 1) return usage();
    return run_parallel(argv[2], count);
  }
  return usage();
}
