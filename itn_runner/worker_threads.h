// Starting, guarding and joining the worker threads of itn_runner and
// itn_bench. A thread that the system cannot start (no memory for its stack,
// a process or thread limit) and a worker that fails on the way (memory that
// runs out inside it) are the run's error, never an abort.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Starts `count` threads, thread w running start(w) (which returns the
// std::thread it made), and joins every thread that started. Stops starting
// at the first thread that cannot start and returns its error; an empty
// error code when all ran.
template <typename Start>
std::error_code RunWorkers(int count, Start start) {
  std::vector<std::thread> threads;
  std::error_code failure;
  try {
    threads.reserve(count);
    for (int w = 0; w < count; ++w) threads.push_back(start(w));
  } catch (const std::system_error& error) {
    failure = error.code();
  } catch (const std::bad_alloc&) {
    failure = std::make_error_code(std::errc::not_enough_memory);
  }
  for (std::thread& thread : threads) thread.join();
  return failure;
}

// The error line for workers that could not all start; returns the exit
// status, 1.
inline int WorkersFailed(const std::error_code& failure) {
  std::cerr << "错误: 无法启动工作线程: " << failure.message() << std::endl;
  return 1;
}

// The first failure of the workers of one run. A worker's body runs under
// Guard, which keeps what it throws instead of letting it end the process;
// once one worker has failed, stopping() tells the others to take no
// further line, since the run's results are incomplete anyway.
class WorkerFailure {
 public:
  template <typename Body>
  void Guard(Body&& body) noexcept {
    try {
      body();
    } catch (...) {
      Keep(std::current_exception());
    }
  }

  bool stopping() const { return failed_.load(std::memory_order_relaxed); }

  // Read by main after every worker has been joined.
  bool failed() const { return failed_.load(); }

  // The error line for a failed worker, on standard error; returns the exit
  // status, 1. Written without allocating: memory may be what ran out.
  int Report() const {
    std::cerr << "错误: 工作线程失败: ";
    try {
      std::rethrow_exception(first_);
    } catch (const std::bad_alloc&) {
      std::cerr << std::strerror(ENOMEM);
    } catch (const std::system_error& error) {
      std::cerr << std::strerror(error.code().value());
    } catch (const std::exception& error) {
      std::cerr << error.what();
    } catch (...) {
      std::cerr << "unknown failure";
    }
    std::cerr << std::endl;
    return 1;
  }

 private:
  void Keep(std::exception_ptr failure) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = failure;
    failed_.store(true);
  }

  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};
