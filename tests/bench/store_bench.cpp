// The item store against the plain file operations it is built from, in the
// same run on the same file: every full scan against a read() of the file, a
// deletion against an external cp synced and renamed, a change and its journal rows
// against one synced write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/items.h"
#include "store/record.h"
#include "tests/bench/bench.h"
#include "till/till.h"

namespace bench {

std::string code_for(int i) {
  std::string code(4, '0');
  for (int d = 3; d >= 0; --d, i /= 62)
    code[static_cast<size_t>(d)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[i % 62];
  return code;
}

namespace {
constexpr float only_last_rate = 12345.5f;
constexpr std::int32_t only_last_quantity = -777;
}  // namespace

void write_records(const std::string& path, int count) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(count) * store::record_size);
  for (int i = 0; i < count; ++i) {
    store::record r{};
    store::set_field(r.name, "Item " + std::to_string(i % 100000));
    store::set_field(r.code, code_for(i));
    r.rate = i + 1 == count ? only_last_rate : 1.5f + static_cast<float>(i % 100);
    r.quantity = i + 1 == count ? only_last_quantity : i % 500;
    store::record_bytes b = store::encode(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    fail("cannot write the generated record.txt");
}

namespace {

namespace fs = std::filesystem;

constexpr double scan_goal_ratio = 1.3;
constexpr double delete_goal_ratio = 1.4;
constexpr size_t page_size = 4096;
constexpr size_t read_buffer_size = size_t{128} * 1024;

// No generated record carries it.
constexpr const char* absent_code = "no-1";

struct free_buffer {
  void operator()(char* p) const { std::free(p); }
};
std::unique_ptr<char, free_buffer> page_aligned(size_t size) {
  return std::unique_ptr<char, free_buffer>(static_cast<char*>(std::aligned_alloc(page_size, size)));
}

// The floor of a scan: the same bytes read into a page-aligned buffer, nothing done to them.
size_t plain_read() {
  static auto buffer = page_aligned(read_buffer_size);
  int fd = ::open(store::data_name.c_str(), O_RDONLY | O_CLOEXEC);
  size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.get(), read_buffer_size)) > 0;) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

void sync_directory() {
  int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) fail("cannot sync the directory");
  ::close(dir);
}

// The floor of a deletion: the file copied by an external cp, synced,
// renamed over itself and the directory synced.
void plain_replace() {
  if (run_process({"cp", store::data_name, "copy.tmp"}).status != 0) fail("cp could not copy record.txt");
  int out = ::open("copy.tmp", O_WRONLY | O_CLOEXEC);
  if (out < 0 || ::fsync(out) != 0 || ::close(out) != 0) fail("cannot sync the copy");
  if (::rename("copy.tmp", store::data_name.c_str()) != 0) fail("cannot rename the copy");
  sync_directory();
}

// One record written over itself and synced: the floor of every change.
void plain_record_write(std::int64_t index) {
  int fd = ::open(store::data_name.c_str(), O_RDWR | O_CLOEXEC);
  unsigned char bytes[store::record_size];
  auto at = static_cast<off_t>(index * static_cast<std::int64_t>(store::record_size));
  if (fd < 0 || ::pread(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes) ||
      ::pwrite(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes) || ::fsync(fd) != 0)
    fail("cannot write one record");
  ::close(fd);
}

// Medians of each measure and of its floor, taken in turns so that both see
// the same cache and the same machine; the first round only warms up.
std::pair<double, double> timed(int runs, const std::function<void()>& measure, const std::function<void()>& floor,
                                const std::function<void()>& between = {}) {
  std::vector<double> measures, floors;
  for (int i = 0; i <= runs; ++i) {
    if (between) between();
    double m = seconds_of(measure);
    if (between) between();
    double f = seconds_of(floor);
    if (i == 0) continue;
    measures.push_back(m);
    floors.push_back(f);
  }
  return {median(measures), median(floors)};
}

void scans(const store::site& site, int records, int runs) {
  size_t expected = static_cast<size_t>(records) * store::record_size;
  const std::string last = code_for(records - 1);
  // What is timed must still find things: codes are found wherever they lie, on both sides of a read's edge too.
  const int per_read = static_cast<int>(store::records_per_read);
  for (int i : {0, per_read - 1, per_read, records / 2, records - 1})
    if (i < records && !store::find(site, code_for(i))) fail("a generated code was not found");
  auto read_all = [&] {
    if (plain_read() != expected) fail("record.txt read short");
  };
  auto keep = [](const store::record& r) -> store::result<store::record> { return r; };
  auto count_matches = [&](const store::match& which) {
    int found = 0;
    store::scan(site, 
        0,
        [&](const store::record&) {
          ++found;
          return true;
        },
        which);
    if (found != 1) fail("a range search did not find exactly the last record");
  };
  struct scan_case {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<scan_case> cases = {
      {"add's code check, absent code  ", [&] { if (store::find(site, absent_code) != store::cause::not_found) fail("the absent code was found"); }},
      {"search by code, last item      ", [&] { if (!store::find(site, last)) fail("the last item was not found"); }},
      {"bill's lookup, absent code     ",
       [&] { if (store::update(site, absent_code, keep) != store::cause::not_found) fail("the bill found the absent code"); }},
      {"edit's lookup, last item       ", [&] { if (!store::find(site, last)) fail("edit did not find the last item"); }},
      {"delete's lookup, absent code   ",
       [&] { if (store::remove(site, absent_code) != store::cause::not_found) fail("delete found the absent code"); }},
      {"search by rate, only the last  ", [&] { count_matches(store::match::rate_between(only_last_rate, only_last_rate)); }},
      {"search by quantity, only last  ",
       [&] { count_matches(store::match::quantity_between(only_last_quantity, only_last_quantity)); }},
  };
  std::printf("\nFull scans of %d records (%zu bytes) against read() into a page-aligned %zu KiB buffer,\n"
              "medians of %d runs after a warm-up\n",
              records, expected, read_buffer_size / 1024, runs);
  for (const scan_case& c : cases) {
    auto [scan, floor] = timed(runs, c.run, read_all);
    double ratio = scan / floor;
    std::printf("  %s %8.2f ms  read %8.2f ms  %5.2fx  goal <= %.1fx, %s\n", c.what, scan * 1e3, floor * 1e3, ratio,
                scan_goal_ratio, verdict(ratio <= scan_goal_ratio));
  }
}

void deletion(const store::site& site, int records, int runs) {
  const std::string last = code_for(records - 1);
  // Each run deletes from the same whole file, put back untimed.
  auto restore = [&] {
    fs::copy_file("record.full", store::data_name, fs::copy_options::overwrite_existing);
    ::chmod(store::data_name.c_str(), 0644);
  };
  auto [removal, floor] = timed(
      runs, [&] { if (store::remove(site, last) != store::cause::done) fail("the last item was not deleted"); },
      plain_replace, restore);
  double ratio = removal / floor;
  std::printf("\nDeleting the last of %d records, median of %d runs\n", records, runs);
  std::printf("  the store's deletion          %9.2f ms\n", removal * 1e3);
  std::printf("  cp, fsync, rename, dir sync   %9.2f ms\n", floor * 1e3);
  std::printf("  ratio                         %9.2fx  goal <= %.1fx, %s\n", ratio, delete_goal_ratio,
              verdict(ratio <= delete_goal_ratio));
  restore();
}

// An edit's save as the edit screen writes it: the new name with its stock movement.
bool edit_save(till::till& at, const std::string& code) {
  return at.edit(code,
                 [](store::record r) {
                   store::set_field(r.name, r.name[0] == 'A' ? "B" : "A");
                   return r;
                 })
      .done();
}

void changes(const store::site& site, int records, int runs) {
  const std::string last = code_for(records - 1);
  // A bill line as the bill screen sells it: the lowered stock with its journal line.
  till::till bench_till(site, "bench");
  till::bill bill(bench_till);
  auto write_last = [&] { plain_record_write(records - 1); };
  auto [line, floor] = timed(
      runs, [&] { if (!bill.sell(last, 1).done()) fail("the bill line failed"); }, write_last);
  auto [save, floor2] = timed(
      runs, [&] { if (!edit_save(bench_till, last)) fail("the edit's save failed"); }, write_last);
  bill.end();
  std::printf("\nChanging the last of %d records with its journal rows (lock, fresh lookup, pending row,\n"
              "record written and synced, row done), median of %d runs\n",
              records, runs);
  std::printf("  a bill line                   %9.2f ms\n", line * 1e3);
  std::printf("  an edit's save                %9.2f ms\n", save * 1e3);
  std::printf("  one record written and synced %9.2f ms\n", (floor + floor2) / 2 * 1e3);
}

}  // namespace

void store_times(const store::site& site, int records, int runs) {
  write_records("record.full", records);
  fs::copy_file("record.full", store::data_name, fs::copy_options::overwrite_existing);
  scans(site, records, runs);
  deletion(site, records, runs);
  changes(site, records, runs);
  fs::remove(store::data_name);
  fs::remove("record.full");
}

}  // namespace bench
