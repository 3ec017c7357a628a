// The fault matrix: what a search and a download report, once each, of all that can go wrong around them.

#include "client/search_answer.hpp"
#include "client/search_request.hpp"
#include "download/archive_download.hpp"
#include "platform/process.hpp"
#include "process.hpp"
#include "reports.hpp"
#include "service.hpp"
#include "zip_writer.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <latch>
#include <set>
#include <thread>

/// For this test program no name is found below "direct.test", and below "slow.direct.test" not soon either.
static std::atomic<bool> isSlow = false;
static std::atomic<int> slowLookUps = 0;
extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** found) {
  const std::string_view host = name == nullptr ? "" : name;
  if (host.ends_with(".slow.direct.test")) {
    ++slowLookUps;
    isSlow.wait(true);
    --slowLookUps;
  }
  if (host.ends_with(".direct.test")) return EAI_NONAME;
  static const auto next = reinterpret_cast<decltype(&getaddrinfo)>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(name, service, hints, found);
}

namespace caprion::test {

using stand_in::Answer;
using stand_in::ZipWriter;
using Fault = Answer::Fault;
using namespace std::string_literals;

namespace {

/// One way to go wrong. BODY in the answer stands for the right body, and LENGTH for how many bytes that has.
struct Row {
  const char* what;
  Answer answer{};
  std::string search{};    ///< how each line of the reports of a search begins; empty: there is no search
  std::string download{};  ///< the same of a download; empty: as of the search
  Changes changes{};       ///< of the record
  std::string content{};   ///< of the subtitle's folder afterwards; empty: whatever there is
  std::string host{};      ///< what process_under_test becomes; empty: this process is the host
  std::string prepare = "true";  ///< a shell's command line that is run in the temporary folder beforehand
  std::string folder = "ROOT";   ///< TMPDIR
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};
using Rows = std::vector<Row>;

std::string url(int code, const std::string& description) {
  return "NSURLErrorDomain " + std::to_string(code) + " " + description;
}
std::string posix(int code) { return "NSPOSIXErrorDomain " + std::to_string(code) + " "; }
std::string twice(const std::string& line) { return line + '\n' + line; }

const std::string good = "good";  // the one record, or the one subtitle under its new name
const std::string noList = "org.caprion.answer 0 ";
const std::string notFound = " 0 No subtitle file found in the zip archive. [";
const std::string onlyArchive = notFound + "archive.zip ]";
const std::string lost = url(-1005, "The connection to the server was lost");
const std::string noConnection = url(-1004, "Could not connect to the server");
const std::string notHTTP = url(-1017, "The server's answer is not HTTP");
const std::string undecodable = url(-1016, "The encoding of the server's answer could not be undone");
const std::string tooLarge = url(-1103, "The server's answer is too large");
const std::string unsupported = url(-1002, "The URL is of a kind that is not supported");
const std::string badURL = url(-1000, "The URL is malformed");
const std::string noTLS = url(-1200, "A secure connection to the server could not be made");
const std::string stranger = url(-1203, "The server's certificate is signed by an unknown authority");
const std::string timedOut = url(-1001, "The request timed out");

/// Sent as it is, head and all.
Answer raw(const std::string& bytes) { return {.body = bytes, .fault = Fault::garbage}; }
Answer withHead(const std::string& head, const std::string& body = "BODY") {
  return raw("HTTP/1.1 200 OK\r\n" + head + "\r\n\r\n" + body);
}
Answer redirect(const std::string& to) { return {.status = 302, .headers = {{"Location", to}}}; }

/// The row with a shorter time-out, for a server that never answers.
Row silent(Row row) {
  row.timeout = std::chrono::milliseconds(300);
  return row;
}

/// A row of a download alone: of its archive, its record, its folder or its host.
Row unpacked(const char* what, const std::string& archive, const std::string& reports,
             const std::string& content = "", const Changes& changes = {}) {
  return {what, {.body = archive}, "", reports, changes, content};
}
Row linked(const char* what, const char* link, const std::string& reports) {
  return {
      what, {.body = "BODY"}, "", reports, {{"ZipDownloadLink", link}}, reports[0] == ' ' ? "no folder" : ""};
}
Row placed(const char* what, const char* prepare, const std::string& reports,
           const std::string& folder = "ROOT") {
  return {what, {.body = "BODY"}, "", reports, {}, "", "", prepare, folder};
}

std::string made(const std::function<void(ZipWriter&)>& fill) {
  ZipWriter writer;
  fill(writer);
  return writer.finish();
}

const std::string goodList = "[" + record() + "]";
const std::string goodArchive = zip({"film.srt"});

void replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

stand_in::StandIn::Handler handlerOf(const Row& row, std::string body) {
  return [answer = row.answer,
          body = std::move(body)](const stand_in::Request& request) -> std::optional<Answer> {
    // A host may search before it downloads.
    if (body == goodArchive && request.target.starts_with("/search")) return Answer{.body = "[]"};
    Answer spoilt = request.host == "good.test" ? Answer{.body = "BODY"} : answer;
    replace(spoilt.body, "LENGTH", std::to_string(body.size()));
    replace(spoilt.body, "BODY", body);
    return spoilt;
  };
}

using Reports = std::vector<std::string>;

/// What Caprion::query and Caprion::download do, with another time-out.
void search(Reports& reports, std::chrono::milliseconds timeout) {
  auto request = searchRequest({Arg(Param::query, "x")});
  request.timeoutInterval = timeout;
  const auto done = std::make_shared<std::promise<void>>();
  URLSession::shared()
      .dataTask(request,
                [&reports, done](auto body, const auto& response, const auto& error) {
                  reports.push_back(line(searchAnswer(std::move(body), response, error)));
                  done->set_value();
                })
      ->resume();
  wait(done->get_future());
}

void download(Reports& reports, const Row& row) {
  DownloadSlot slot;
  const auto requestFor = [&](URL url) {
    auto request = serviceRequest(std::move(url));
    request.timeoutInterval = row.timeout;
    return request;
  };
  const auto subtitle = Subtitle::decode(recordFor(row.changes)).value();
  downloadSubtitle(*subtitle, URLSession::shared(), slot, requestFor,
                   [&](const auto& report) { reports.push_back(line(report)); });
}

/// What this process has open, but for sockets, some of which are kept.
std::multiset<std::string> openFiles() {
  std::multiset<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry, gone);
    if (!gone && !target.starts_with("socket:") && !target.starts_with("/proc/")) found.insert(target);
  }
  return found;
}

/// The reports of a process that does the operation twice, and then what it has written to its output.
Reports reportsOfProcess(const Row& row, const std::string& body, const std::filesystem::path& root,
                         const std::string& operation) {
  auto own = std::make_unique<stand_in::StandIn>("", handlerOf(row, body));
  std::filesystem::permissions(own->authorityFile().parent_path(), std::filesystem::perms::all);
  std::filesystem::permissions(root, std::filesystem::perms::all);
  std::string command = PROCESS_UNDER_TEST " " + shellQuoted(row.host) + " " + shellQuoted(operation);
  if (row.host == "on a terminal")
    command = "script -qec " + shellQuoted(command + " 2>&3") + " /dev/null 3>&2";
  const std::string settings = settingsFor(*own);
  std::thread end;
  if (row.host == "bereft of its proxy") end = std::thread([&] { own->waitForRequests(1), own.reset(); });
  const auto run = runIn(settings, "cd / && TMPDIR=" + root.string() + " " + command);
  if (end.joinable()) end.join();
  if (run.status == 77) {
    std::cout << "[  SKIPPED ] " << row.what << ": not on this system, or not under this sanitizer\n";
    return {"skipped"};
  }
  EXPECT_EQ(run.status, 0);
  Reports lines;
  std::istringstream written(run.error + run.output);
  for (std::string each; std::getline(written, each);) lines.push_back(each);
  return lines;
}

void checkOperation(const Row& row, bool isSearch, const std::string& expected) {
  SCOPED_TRACE(row.what + (row.host.empty() ? "" : ", " + row.host) +
               (isSearch ? ", a search"s : ", a download"s));
  const TemporaryFolder root;
  std::ofstream(root.path / "kept") << "kept";
  const std::string& body = isSearch ? goodList : goodArchive;
  Reports reports;
  if (!row.host.empty()) {
    reports = reportsOfProcess(row, body, root.path, isSearch ? "search" : recordFor(row.changes));
    if (reports == Reports{"skipped"}) return;
  } else {
    const auto before = openFiles();
    service().setHandler(handlerOf(row, body));
    ASSERT_EQ(std::system(("cd " + root.path.string() + " && " + row.prepare).c_str()), 0);
    std::string temporary = row.folder;
    replace(temporary, "ROOT", root.path);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    testing::internal::CaptureStdout();  // of answers that are no lists
    isSearch ? search(reports, row.timeout) : download(reports, row);
    testing::internal::GetCapturedStdout();
    ::unsetenv("TMPDIR");
    // The session goes on as if nothing had been, and what it has left to report would have come by then.
    Reports next;
    service().setHandler(always({.body = goodList}));
    search(next, std::chrono::seconds(60));
    EXPECT_EQ(next, Reports{"1 record"});
    const auto isClosed = [&](const auto& now) { return std::ranges::includes(before, now); };
    for (int i = 0; i < 20'000 && !isClosed(openFiles()); ++i) std::this_thread::yield();
    EXPECT_TRUE(isClosed(openFiles())) << "a file is left open";
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  }

  std::string all;
  for (std::string report : reports) {
    replace(report, root.path.string() + "/Caprion/", "");
    replace(report, root.path.string(), "ROOT");
    replace(report, "\n", " ");
    all += report + '\n';
  }
  std::istringstream got(all), wanted(expected);
  std::string report;
  for (std::string beginning; std::getline(wanted, beginning);) {
    ASSERT_TRUE(std::getline(got, report)) << "no report of " << beginning;
    if (beginning == good) {
      EXPECT_EQ(report, isSearch ? "1 record" : "42/film.eng.srt");
    } else {
      EXPECT_TRUE(report.starts_with(beginning)) << "reported: " << report << "\nexpected: " << beginning;
    }
  }
  EXPECT_FALSE(std::getline(got, report)) << "reported as well: " << report;
  const auto folder = root.path / "Caprion/42";
  if (!row.content.empty()) {
    EXPECT_EQ(contentOfFolder(folder), row.content);
  }
  // Nothing half-made is left, nothing is there for others, and what was there before is.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path)) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(entry.path().parent_path() != root.path || name == "Caprion" || name == "kept" ||
                name == "a");
    EXPECT_FALSE(name.starts_with(".download")) << name;
    if (std::filesystem::is_regular_file(entry.symlink_status())) {
      EXPECT_LE(entry.file_size(), (256u << 20) + 1) << name;
      struct stat file {};
      const bool isUsers = name == "archive.zip" || name.ends_with(".eng.srt");
      EXPECT_TRUE(!isUsers || (::stat(entry.path().c_str(), &file) == 0 && (file.st_mode & 0600) == 0600))
          << name;
    }
  }
  if (struct stat status{}; ::lstat(folder.c_str(), &status) == 0) {
    EXPECT_EQ(status.st_mode, S_IFDIR | 0700u);
  }
  EXPECT_EQ(contentOf(root.path / "kept"), "kept");
}

void check(const Rows& rows) {
  for (const Row& row : rows) {
    if (!row.search.empty()) checkOperation(row, true, row.search);
    if (row.download != "none") checkOperation(row, false, row.download.empty() ? row.search : row.download);
  }
}

std::string littleEndian(std::uint64_t value, std::size_t size) {
  std::string bytes;
  for (; size > 0; --size, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}

/// The archive with another size for each file in its directory.
std::string promising(std::uint64_t size, std::string archive) {
  for (std::size_t at = 0; (at = archive.find("PK\1\2", at)) != std::string::npos; ++at) {
    archive.replace(at + 24, 4, littleEndian(size, 4));
  }
  return archive;
}

/// The archive with the end that it would have, were it too large for the ordinary one.
std::string inLongForm(std::string archive) {
  const std::size_t end = archive.size() - 22;
  const std::string length = archive.substr(end + 12, 4) + std::string(4, '\0');
  const std::string longEnd = "PK\6\6" + littleEndian(44, 36) + length + std::string(8, '\0') + "PK\6\7" +
                              littleEndian(0, 4) + littleEndian(end, 8) + littleEndian(1, 4);
  return archive.replace(end + 12, 4, "\xFF\xFF\xFF\xFF").insert(end, longEnd);
}

/// A gigabyte of zeros in a megabyte, as a server may compress them.
std::string bomb() {
  return made([](ZipWriter& writer) { writer.addZeros("x", std::uint64_t{1} << 30); }).substr(31);
}

}  // namespace

TEST(Faults, OfTheServer) {
  const std::string chunked = "Transfer-Encoding: chunked";
  check({
      {"the connection is reset", {.fault = Fault::reset}, lost},
      {"closed before the answer", {.fault = Fault::close}, lost},
      {"closed in the body", {.body = "BODY", .fault = Fault::truncate}, lost},
      {"closed in the status line", raw("HTTP/1.1 2"), lost},
      {"closed in the head", raw("HTTP/1.1 200 OK\r\nContent-Le"), lost},
      {"byte by byte", {.body = "BODY", .fault = Fault::drip, .interval = {}}, good},
      silent({"silent", {.fault = Fault::hang}, timedOut}),
      silent({"silent after the head", {.fault = Fault::endless}, timedOut}),
      {"not HTTP", raw("BODY"), notHTTP},
      {"not HTTP but text", raw("220 mail.test ESMTP\r\n"), notHTTP},
      {"HTTP/0.9", raw("<html>"), notHTTP},
      {"HTTP/7", raw("HTTP/7.0 200 OK\r\n\r\nBODY"), notHTTP},
      {"no status", raw("HTTP/1.1 OK\r\n\r\nBODY"), notHTTP},
      {"an endless body", {.body = std::string(1 << 20, ' '), .fault = Fault::endless}, tooLarge},
      {"as large as may be",
       {.body = '[' + std::string((64u << 20) - 2, ' ') + ']'},
       "0 record",
       onlyArchive},
      {"announced too large", {.headers = {{"Content-Length", "99999999999"}}, .body = "BODY"}, tooLarge},
      {"longer than announced", withHead("Content-Length: 10"), noList, onlyArchive},
      {"shorter than announced", withHead("Content-Length: 100000"), lost},
      {"a negative length", withHead("Content-Length: -1"), notHTTP},
      {"no number for a length", withHead("Content-Length: x"), notHTTP},
      {"two lengths", withHead("Content-Length: LENGTH\r\nContent-Length: 5"), noList, onlyArchive},
      {"the same length twice", withHead("Content-Length: LENGTH\r\nContent-Length: LENGTH"), good},
      {"no length", withHead("X: y"), good},
      {"chunks cut short", withHead(chunked, "5\r\n[]"), lost},
      {"no last chunk", withHead(chunked, "2\r\n[]\r\n"), lost},
      {"a chunk without a size", withHead(chunked, "size\r\n[]\r\n0\r\n\r\n"), lost},
      {"a chunk of a negative size", withHead(chunked, "-2\r\n[]\r\n0\r\n\r\n"), lost},
      {"a chunk past all sizes", withHead(chunked, "FFFFFFFFFFFFFFFFF\r\n[]"), lost},
      {"an unknown transfer encoding", withHead("Transfer-Encoding: x"), undecodable},
      {"not gzip", withHead("Content-Encoding: gzip"), undecodable},
      {"broken gzip", withHead("Content-Encoding: gzip", "\x1F\x8B\x08\0\0\0\0\0\0\x03\xFF\xFF"s),
       undecodable},
      {"gzip cut short", withHead("Content-Encoding: gzip", "\x1F\x8B\x08\0\0\0\0\0\0\x03\x4B"s), noList,
       onlyArchive},
      {"a bomb", withHead("Content-Encoding: deflate", bomb()), tooLarge},
      {"encoded again and again",
       withHead("Content-Encoding: gzip, gzip, gzip, gzip, gzip, gzip, gzip, gzip, gzip"), undecodable},
      {"encoded in some way", withHead("Content-Encoding: x"), undecodable},
      {"redirected in a circle", redirect("/x"),
       url(-1007, "The server redirected the request too many times")},
      {"redirected to the good", redirect("https://good.test/"), good},
      {"redirected to http", redirect("http://good.test/"), unsupported},
      {"redirected to a file", redirect("file:///etc/passwd"), unsupported},
      {"redirected to nothing known", redirect("x-y:z"), unsupported},
      {"redirected nowhere", redirect("https://"), badURL},
      {"redirected to no host", redirect("https:///x"), badURL},
      {"redirected to no port", redirect("https://good.test:99999/"), badURL},
      {"redirected to an endless URL", redirect("https://good.test/" + std::string(90'000, 'x')), good},
      {"a redirect to itself without a place", {.status = 302, .body = "BODY"}, good},
      {"204", {.status = 204}, noList, onlyArchive},
      {"304", {.status = 304}, noList, onlyArchive},
      {"404 with a page", {.status = 404, .body = "<html>"}, noList + "<html>", onlyArchive},
      {"404 all the same", {.status = 404, .body = "BODY"}, good},
      {"500 all the same", {.status = 500, .body = "BODY"}, good},
      {"503 with a page", {.status = 503, .body = "<html>"}, noList + "<html>", onlyArchive},
      {"401", {.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=x"}}, .body = "BODY"}, good},
      {"an empty body", {}, noList, onlyArchive},
      {"hints before the answer", raw("HTTP/1.1 103 \r\nA: b\r\n\r\nHTTP/1.1 200 OK\r\n\r\nBODY"), good},
      {"hints without an answer", raw("HTTP/1.1 100 \r\n\r\n"), lost},
      {"another protocol", raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nBODY"), good},
      {"a giant field", withHead("X: " + std::string(2 << 20, 'x')), posix(ENOMEM)},
      {"a head without end", {.body = "X: y\r\n", .fault = Fault::endlessHead}, lost},
      {"NUL in the head", withHead("X: a\0b"s), notHTTP},
  });
}

TEST(Faults, OfTheWayThere) {
  // Bound and not listened to, so that nobody else can be there.
  const int nobody = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(nobody, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(nobody, reinterpret_cast<sockaddr*>(&address), &size), 0);
  check({
      {"nothing listens", redirect("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port))),
       noConnection},
      {"no such name", redirect("https://direct.test/"),
       url(-1003, "The server's host name could not be found")},
      {"the proxy forbids it", redirect("https://forbidden.test/"), noConnection},
      {"the proxy wants a password", redirect("https://login.test/"), noConnection},
      {"the proxy closes", redirect("https://closed.test/"), lost},
      {"the proxy is none", redirect("https://no-proxy.test/"), lost},
      {"no TLS", redirect("https://no-tls.test/"), noTLS},
      {"TLS cut short", redirect("https://cut.test/"), noTLS},
      silent({"TLS that never begins", redirect("https://silent.test/"), timedOut}),
      {"another's certificate", redirect("https://wrong-name.test/"),
       url(-1202, "The server's certificate cannot be trusted")},
      {"an old certificate", redirect("https://expired.test/"),
       url(-1201, "The server's certificate has expired")},
      {"a certificate to be", redirect("https://early.test/"),
       url(-1204, "The server's certificate is not valid yet")},
      {"signed by itself", redirect("https://untrusted.test/"), stranger},
      {"signed by a stranger", redirect("https://other-authority.test/"), stranger},
      linked("no link", "null", " 0 No zip download link available"),
      linked("an empty link", R"("")", " 0 Cannot create URL from zipDownloadLink"),
      linked("no URL", R"("a b")", " 0 Cannot create URL from zipDownloadLink"),
      linked("ftp", R"("ftp://dl.test/42")", unsupported),
      linked("a file", R"("file:///etc/passwd")", unsupported),
      linked("mail", R"("mailto:a@b.test")", unsupported),
      linked("no scheme", R"("a/b")", unsupported),
      linked("no host", R"("https:///x")", badURL),
      linked("a port past all", R"("https://dl.test:65536/")", badURL),
      linked("http", R"("http://dl.test/42")", good),
      linked("in capitals", R"("HTTPS://DL.test/42")", good),
      linked("with a user", R"("https://user:word@dl.test/42")", good),
  });
  ::close(nobody);
}

TEST(Faults, OfTheArchive) {
  const std::string whole = zip({"a.txt", "film.srt"});
  const std::string one = "archive.zip film.eng.srt";
  const std::string gigabytes = made([](auto& z) {
    for (int i = 0; i < 24; ++i) z.addZeros(std::to_string(i), 200u << 20);
  });
  const std::string moreThanAGigabyte = posix(EFBIG) + "42/archive.zip: it unpacks to more than 1 GiB";
  const std::string missing = " 0 The unzipped subtitle file doesn't exist";
  check({
      unpacked("no archive", "<html>", onlyArchive, "archive.zip"),
      unpacked("no file", ZipWriter().finish(), onlyArchive, "archive.zip"),
      unpacked("cut short", whole.substr(0, whole.size() - 30), onlyArchive, "archive.zip"),
      unpacked("cut in front", whole.substr(40), onlyArchive),
      unpacked("something in front", std::string(1000, 'x') + goodArchive, good, one),
      unpacked("something behind", goodArchive + std::string(1000, 'x'), good, one),
      unpacked("encrypted", made([](auto& z) { z.add("film.srt", "x", {.password = "x"}); }), onlyArchive),
      unpacked("no subtitle", zip({"n.nfo"}), notFound, "archive.zip n.nfo"),
      unpacked("another case", goodArchive, notFound, "archive.zip film.srt",
               {{"SubFileName", R"("film.SRT")"}}),
      unpacked("hidden", zip({".a/film.srt", ".film.srt"}), onlyArchive,
               ".a .a/film.srt .film.srt archive.zip"),
      unpacked("a folder of that name", zip({"film.srt/"}), good, one),
      unpacked("in folders", zip({"a/b/M.N.srt"}), "42/a/b/M.N.eng.srt", "a a/b a/b/M.N.eng.srt archive.zip"),
      unpacked("without an extension", zip({"README"}), "42/README.eng.srt", "README.eng.srt archive.zip",
               {{"SubFileName", R"("film")"}}),
      unpacked("named with folders", zip({"x.txt"}), "42/x.eng.srt", "archive.zip x.eng.srt",
               {{"SubFileName", R"("a.b/film.txt/")"}}),
      unpacked("the archive itself", "x", "42/archive.eng.srt", "archive.eng.srt",
               {{"SubFileName", R"("x.zip")"}}),
      unpacked("an archive inside", zip({"archive.zip", "film.srt"}), good, one),
      unpacked("the name is taken", zip({"x.a", "x.eng.srt"}), posix(EEXIST) + "42/x.eng.srt: File exists",
               "archive.zip x.a x.eng.srt", {{"SubFileName", R"("x.a")"}}),
      unpacked("the same name twice", zip({"film.srt", "film.srt"}), good, one),
      unpacked("a file and a folder of one name", zip({"film.srt", "film.srt/x"}), good, one),
      unpacked("slashes from the record", goodArchive, "42/film...%2F..%2F\xC3\xA4.%2F%00",
               "archive.zip film...%2F..%2F\xC3\xA4.%2F%00",
               {{"SubLanguageID", "\"../../\xC3\x84\""}, {"SubFormat", R"("/\u0000")"}}),
      unpacked("nothing from the record", goodArchive, "42/film..", "archive.zip film..",
               {{"SubLanguageID", R"("")"}, {"SubFormat", R"("")"}}),
      unpacked("an endless language", goodArchive, posix(ENAMETOOLONG), "archive.zip film.srt",
               {{"SubLanguageID", '"' + std::string(5'000, 'x') + '"'}}),
      unpacked("a link out", zip({"film.srt -> ../../../outside"}), missing, "archive.zip film.srt"),
      unpacked("a link to a file of the host's", zip({"film.srt -> /etc/passwd"}), missing,
               "archive.zip film.srt"),
      unpacked("a link to itself", zip({"film.srt -> film.srt"}), missing, "archive.zip film.srt"),
      unpacked("a link inside", zip({"a/text", "film.srt -> a/text"}), good, "a a/text " + one),
      unpacked("through a link", zip({"x -> ../..", "x/film.srt"}), notFound, "archive.zip x"),
      unpacked("through its own link", zip({"film.srt -> ../../kept", "film.srt"}), good, one),
      unpacked("ways out", zip({"../film.srt", "../../film.srt", "/film.srt"}), good, one),
      unpacked("a NUL in the name", zip({"film.srt\0.txt"s}), good, one),
      unpacked("bytes for a name", zip({"\xE9.srt"}), "42/\xE9.eng.srt", "archive.zip \xE9.eng.srt"),
      unpacked("controls for a name", zip({"\x1B[2Ja\nb\x7F.srt"}), "42/[2Jab.eng.srt"),
      unpacked("a name of 5,000 bytes", zip({std::string(5'000, 'x') + ".srt"}), onlyArchive),
      unpacked("a folder of 300 bytes", zip({std::string(300, 'x') + "/film.srt"}), onlyArchive),
      unpacked("a name of nothing", zip({"", "film.srt"}), good, one),
      unpacked("a fifo", made([](auto& z) { z.add("film.srt", "", {.mode = S_IFIFO | 0600}); }), good, one),
      unpacked("a device", made([](auto& z) { z.add("film.srt", "", {.mode = S_IFCHR | 0600}); }), good, one),
      unpacked("nobody may read it", made([](auto& z) { z.add("film.srt", "x", {.mode = 0}); }), good, one),
      unpacked("nobody may change its folder", made([](auto& z) {
                 z.addFolder("a/", 0500);
                 z.add("a/film.srt", "x");
               }),
               "42/a/film.eng.srt"),
      unpacked("a link to what nobody may read", made([](auto& z) {
                 z.add("a/text", "x", {.mode = 0});
                 z.addSymlink("film.srt", "a/text");
               }),
               good),
      unpacked("thousands of files", made([](auto& z) {
                 for (int i = 0; i <= 10'000; ++i) z.add(std::to_string(i), "");
               }),
               posix(EFBIG) + "42/archive.zip: it holds more than 10,000 files", "archive.zip"),
      unpacked("gigabytes in large files", gigabytes, moreThanAGigabyte, "archive.zip"),
      unpacked("gigabytes by the 64-bit extension", inLongForm(gigabytes), moreThanAGigabyte, "archive.zip"),
      unpacked("less than it promises", promising(1'000, goodArchive), good, one),
      unpacked("an endless identifier", goodArchive, posix(ENAMETOOLONG), "",
               {{"IDSubtitle", '"' + std::string(256, 'x') + '"'}}),
      unpacked("more than any file", made([](auto& z) { z.addZeros("film.srt", std::uint64_t{1} << 30); }),
               posix(EFBIG)),
  });
}

TEST(Faults, OfTheDisk) {
  const std::string notOurs = posix(EPERM) + "ROOT/Caprion: it belongs to another user";
  check({
      placed("a file for the application's folder", "touch Caprion", posix(ENOTDIR) + "ROOT/Caprion"),
      placed("a link for it", "ln -s / Caprion", posix(ELOOP) + "ROOT/Caprion: it is a symbolic link"),
      placed("another's", "mkdir Caprion && chown 65534 Caprion || true", ::geteuid() == 0 ? notOurs : good),
      placed("open to all", "mkdir -m 7777 Caprion", good),
      placed("a file for the subtitle's folder", "mkdir Caprion && touch Caprion/42", good),
      placed("a link for it", "mkdir Caprion && ln -s .. Caprion/42", good),
      placed("a link to nowhere", "mkdir Caprion && ln -s x Caprion/42", good),
      placed("a fifo for it", "mkdir Caprion && mkfifo Caprion/42", good),
      placed("closed folders in it", "mkdir -p Caprion/42/a/b && chmod 0 Caprion/42/a/b Caprion/42/a", good),
      placed("a temporary folder to be made", "true", "ROOT/a/b//c/Caprion/42/film.eng.srt", "ROOT/a/b//c//"),
      placed("a file for it", "true", posix(ENOTDIR), "/dev/null"),
      placed("one in a file", "true", posix(ENOTDIR), "/dev/null/x"),
      placed("one that can't be made", "true", posix(ENOENT), "/proc/x"),
      placed("a name too long", "true", posix(ENAMETOOLONG), "ROOT/" + std::string(300, 'x')),
      placed("a path too long", "true", posix(ENAMETOOLONG), "ROOT/" + std::string(5'000, '/') + "x"),
  });
}

TEST(Faults, OfTheHost) {
  const auto hosted = [](const char* what, const std::string& host, const std::string& searches,
                         const std::string& downloads, const Answer& answer = {.body = "BODY"}) {
    return Row{what, answer, searches, downloads.empty() ? "none" : downloads, {}, "", host};
  };
  const auto refused = [&](const char* what, long call, int error, const std::string& downloads,
                           const std::string& mask = "") {
    return hosted(what, "refuse " + std::to_string(call) + ' ' + std::to_string(error) + ' ' + mask, "",
                  downloads);
  };
  const auto then = [](const std::string& first, const std::string& next) { return first + '\n' + next; };
  const std::string unreadable = then(posix(EACCES) + "42/a: Permission denied", notFound);
  const std::string diagnosis = "directoryEnumerator error at file://42/a:  42/a: Permission denied";
  const std::string gone = "NSURLErrorDomain -100";  // lost or no longer to be had, as it is still ending
  const std::string unzip = "/usr/bin/unzip: ";
  const std::string temporaryFile = "2 " + std::to_string(O_TMPFILE & ~O_DIRECTORY);
  const Answer noJSON{.body = "x"};
  const Answer encrypted{.body = made([](auto& z) { z.add("film.srt", "x", {.password = "x"}); })};
  const Answer large{
      .body = made([](auto& z) { z.add("film.srt", std::string(100'000, 'x'), {.deflate = false}); })};
  const Answer packed{.body = made([](auto& z) { z.add("film.srt", std::string(100'000, 'x')); })};
  const Answer nested{.body = zip({"a/b/film.srt"})};
  const Answer closedHalf{.body = made([](auto& z) {
                            z.addFolder("a/", 0444);
                            z.add("a/film.srt", "x");
                          })};
  const std::string cutShort = posix(EFBIG) + "42/film.srt";
  const std::string unseen = then(posix(EACCES) + "42/a/film.srt: Permission denied", notFound);
  const std::string seenNot =
      "directoryEnumerator error at file://42/a/film.srt:  42/a/film.srt: Permission denied";
  const std::string unlisted = then(posix(EIO) + "42: Input/output error", notFound);
  const Answer closed{.body = made([](auto& z) {
                        z.addFolder("a/", 0);
                        z.add("a/film.srt", "x", {.mode = 0});
                      })};
  Rows rows{
      hosted("an ordinary one", "plain", twice(good), twice(good)),
      hosted("one that ignores and blocks all", "hostile", twice(good), twice(good)),
      hosted("an output that is closed", "hostile", twice(noList), "", noJSON),
      hosted("no error output alone", "without error output", twice(good), twice(good)),
      hosted("unreadable folders", "plain", "", then(twice(unreadable), twice(diagnosis)), closed),
      hosted("folders that show no more than names", "plain", "", then(twice(unseen), twice(seenNot)),
             closedHalf),
      hosted("a terminal to ask at", "on a terminal", "", twice(onlyArchive), encrypted),
      hosted("an output that is full", "full output", twice(noList), "", noJSON),
      hosted("an output that nobody reads", "broken output", twice(noList), "", noJSON),
      hosted("an output that nobody reads", "broken output", "", twice(unreadable), closed),
      hosted("the proxy ends", "bereft of its proxy", then(lost, gone), then(lost, gone),
             {.fault = Fault::hang}),
      hosted("no descriptors", "descriptors 0", then(posix(EMFILE), good), then(posix(EMFILE), good)),
      hosted("no threads", "no threads", then(posix(EAGAIN), good), then(posix(EAGAIN), good)),
      hosted("no processes", "no processes", twice(good), then(posix(EAGAIN) + unzip, good)),
      hosted("little memory", "little memory", then(posix(ENOMEM), good), ""),
      hosted("no large files", "small files", "", then(posix(EFBIG), good), large),
      hosted("no large files once unpacked", "small files", "", then(cutShort, good), packed),
      hosted("no large files once unpacked", "small files, ignoring its children", "", then(cutShort, good),
             packed),
      hosted("a full disk", "full disk", "", twice(posix(ENOSPC)), large),
      hosted("a disk that is full once unpacked", "full disk", "", twice(posix(ENOSPC) + "42/film.srt"),
             packed),
      hosted("a disk that is full once unpacked", "full disk, ignoring its children", "",
             twice(posix(ENOSPC) + "42/film.srt"), packed),
      hosted("a umask that takes all", "umask 0777", "", twice("42/a/b/film.eng.srt"), nested),
      hosted("a child of fork()", "forked", twice(posix(ECHILD)), twice(posix(ECHILD))),
      hosted("while it exits", "at exit", then(twice(good), posix(ECANCELED)),
             then(twice(good), posix(ECANCELED))),
      refused("no unzip", SYS_execve, ENOENT, twice(posix(ENOENT) + unzip)),
      refused("an unzip that nobody may run", SYS_execve, EACCES, twice(posix(EACCES) + unzip)),
      refused("an unzip that can't be limited", SYS_prlimit64, EPERM, twice(posix(EPERM) + unzip)),
      refused("no descriptors of processes", SYS_pidfd_open, ENOSYS, twice(good)),
      refused("no files without names", SYS_openat, EOPNOTSUPP, twice(good), temporaryFile),
      refused("no safe renaming", SYS_renameat2, ENOSYS, twice(good)),
      refused("no locks", SYS_flock, ENOLCK, twice(posix(ENOLCK))),
      refused("folders that can't be read to their end", SYS_getdents64, EIO,
              unlisted + '\n' + posix(EEXIST) + "42/archive.zip\n" +
                  "directoryEnumerator error at file://42:  42: Input/output error"),
      refused("a disk to be read only", SYS_mkdir, EROFS, twice(posix(EROFS))),
  };
  for (int count = 1; count < 10; ++count) {  // whatever can't be done then, it is told once
    const std::string host = "descriptors " + std::to_string(count);
    rows.push_back(hosted("few descriptors", host, then("", good), then("", good)));
  }
  check(rows);
}

TEST(Faults, AnOrphanedUnzipKeepsItsFolder) {
  const TemporaryFolder root;
  const auto lines = reportsOfProcess({.what = "", .answer = {.body = "BODY"}, .host = "dies"}, goodArchive,
                                      root.path, recordFor({}));
  ASSERT_EQ(lines.size(), 1u);
  const int folder = ::open((root.path / "Caprion/42").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ASSERT_EQ(::kill(std::stoi(lines[0]), SIGKILL), 0);
  EXPECT_EQ(::flock(folder, LOCK_EX), 0);
  ::close(folder);
}

TEST(Faults, AProgramIsHeldToItsLimits) {
  struct Case {
    std::string script;
    std::string expected;
    std::uint64_t writeLimit = 1'000'000;
    std::chrono::seconds timeLimit = std::chrono::seconds(60);
    bool isStopped = false;
  };
  rlimit before{};
  ::getrlimit(RLIMIT_CORE, &before);
  const rlimit highest{before.rlim_max, before.rlim_max};
  ::setrlimit(RLIMIT_CORE, &highest);
  const mode_t umaskBefore = ::umask(0777);
  // The limits are lowered while the program runs.
  const std::string limited = "[ $(ulimit -c) = 0 ] && [ $(ulimit -t) = 60 ] && [ $(umask) = 0077 ]";
  const auto failed = [](int error) { return posix(error) + "/bin/sh: "; };
  for (const Case& c : {Case{"for i in $(seq 1000); do " + limited + " && exit 3; sleep 0.01; done", "3"},
                        Case{"kill -9 $$", "137"}, Case{"sleep 600", failed(ETIMEDOUT), 1'000'000, {}},
                        Case{"while :; do echo x; done", failed(EFBIG)},
                        Case{"sleep 600", failed(ECANCELED), 1'000'000, std::chrono::seconds(60), true}}) {
    std::stop_source stop;
    if (c.isStopped) stop.request_stop();
    const Process shell{.executable = "/bin/sh",
                        .arguments = {"-c", c.script},
                        .fileSizeLimit = 0,
                        .writeLimit = c.writeLimit,
                        .timeLimit = c.timeLimit};
    const auto status = shell.run(stop.get_token());
    const std::string outcome = status ? std::to_string(status->value_or(-1)) : line(status.error());
    EXPECT_TRUE(outcome.starts_with(c.expected)) << c.script << ": " << outcome;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  }
  ::umask(umaskBefore);
  ::setrlimit(RLIMIT_CORE, &before);
}

TEST(Faults, CancelledLookUpsLeaveFewThreads) {
  Reports reports;
  service().setHandler(always({.body = goodList}));
  search(reports, std::chrono::seconds(60));
  isSlow = true;
  constexpr int searches = 100;
  std::latch all(searches);
  std::vector<std::shared_ptr<URLSessionTask>> tasks;
  for (int i = 0; i < searches; ++i) {
    tasks.push_back(URLSession::shared().dataTask(
        {*URL::fromString("https://x.slow.direct.test/"), std::chrono::seconds(60)},
        [&](auto, auto, const auto& error) {
          EXPECT_EQ(error->code(), -999);
          all.count_down();
        }));
    tasks.back()->resume();
    search(reports, std::chrono::seconds(60));  // by which time this one looks up, or waits for its turn
    tasks.back()->cancel();
  }
  all.wait();
  EXPECT_GT(slowLookUps, 0);
  EXPECT_LE(slowLookUps, 6);
  isSlow = false;
  isSlow.notify_all();
  while (slowLookUps > 0) std::this_thread::yield();
}

}  // namespace caprion::test
