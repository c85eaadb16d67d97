/*
 * Starts pthreads with the run time's stack size and hands each one a heap-allocated Start that
 * carries its name and body. The new thread takes ownership of the Start, sets its name, keeps a
 * stack-overflow watch for as long as the body runs, and then runs the body. RuntimeThread owns
 * the handle and can be moved; it joins on destruction and before taking a new thread by
 * assignment.
 */
#include "runtime/runtime_thread.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "runtime/stack_overflow.hpp"
#include "runtime/thread_identity.hpp"

namespace mirelo::cli {

namespace {

struct Start {
    const char* name;
    std::move_only_function<void()> body;
};

void* thread_main(void* argument) {
    // Frees the Start once the body returns.
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    set_current_thread_name(start->name);
    const StackOverflowWatch watch;
    start->body();
    return nullptr;
}

// Attributes with the run time's stack size.
class Attributes {
public:
    Attributes() {
        pthread_attr_init(&m_attr);
        pthread_attr_setstacksize(&m_attr, k_thread_stack_size);
    }
    ~Attributes() { pthread_attr_destroy(&m_attr); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    const pthread_attr_t* get() const { return &m_attr; }

private:
    pthread_attr_t m_attr;
};

}  // namespace

RuntimeThread::RuntimeThread(const char* name, std::move_only_function<void()> body) {
    auto start = std::make_unique<Start>(Start{name, std::move(body)});
    const Attributes attributes;
    // On failure, the unique_ptr still owns the Start and frees it as the exception leaves.
    const int error = pthread_create(&m_handle, attributes.get(), thread_main, start.get());
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    start.release();  // the thread owns it now
    m_joinable = true;
}

RuntimeThread::~RuntimeThread() { join(); }

// The source is left not joinable, so only this object joins the thread.
RuntimeThread::RuntimeThread(RuntimeThread&& other) noexcept
    : m_handle(other.m_handle), m_joinable(std::exchange(other.m_joinable, false)) {}

RuntimeThread& RuntimeThread::operator=(RuntimeThread&& other) noexcept {
    if (this != &other) {
        // Waits for the thread this object held before, so assigning over a running thread blocks
        // until it ends.
        join();
        m_handle = other.m_handle;
        m_joinable = std::exchange(other.m_joinable, false);
    }
    return *this;
}

void RuntimeThread::join() {
    if (!m_joinable) return;
    pthread_join(m_handle, nullptr);
    m_joinable = false;
}

}  // namespace mirelo::cli
