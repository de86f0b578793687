/*
 * Accepts connections on one thread and gives each its own handler thread, which reads a request
 * head, looks up the path and sends the reply. The answers are set at construction and only read
 * afterwards, so handlers share them without a lock, while the client sockets and the recorded
 * requests are guarded by lock_. The constructor starts the server, and started() tells whether
 * that worked. The destructor shuts the sockets down to end blocked calls and then joins the
 * threads.
 */
#pragma once

// A web server on 127.0.0.1 for the download's tests: each path answers with a status and a body,
// or holds the connection open without a word (a stalled server) until the server stops. It keeps
// the head of every request it was sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::update::testing {

class WebServer {
  public:
    struct Answer {
        int status = 200;
        std::string body;
        bool stall = false;
    };

    explicit WebServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, so the system picks a free one; getsockname below reads back
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listening_ < 0 ||
            ::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listening_, 8) != 0 ||
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            // A failed step leaves port_ at 0 and starts no thread, which is what started()
            // reports.
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~WebServer() {
        stopping_ = true;
        ::shutdown(listening_, SHUT_RDWR);
        {
            // Held only for the shutdowns. Each handler takes this lock before it closes its
            // socket, so joining the handlers under it would deadlock.
            std::lock_guard hold(lock_);
            for (int client : clients_) ::shutdown(client, SHUT_RDWR);
        }
        // The accepting thread is joined first because it adds to handlers_, which the next loop
        // walks without the lock.
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : handlers_) t.join();
        ::close(listening_);
    }
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    std::string site() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/shr/quillmere/";
    }
    bool started() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

    std::vector<std::string> requests() {
        std::lock_guard hold(lock_);
        return requests_;
    }

  private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            // Shutting the listening socket down makes accept4 fail, which ends the loop.
            if (client < 0) return;
            // Held until the handler is stored, so the client is in clients_ before its handler
            // can try to remove it.
            std::lock_guard hold(lock_);
            clients_.push_back(client);
            handlers_.emplace_back([this, client] { answer(client); });
        }
    }

    void answer(int client) {
        std::string request;
        char buffer[4096];
        // A head may come in several pieces, so reading goes on to the blank line or until the
        // peer closes.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard hold(lock_);
            requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
        }
        const std::size_t space = request.find(' ');
        // The target lies between the first two spaces: "GET /shr/quillmere/a HTTP/1.1" gives
        // "/shr/quillmere/a", which is looked up as "a". A path outside the prefix gets the 404.
        const std::string target =
            request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        const std::string prefix = "/shr/quillmere/";
        const auto found = target.starts_with(prefix) ? answers_.find(target.substr(prefix.size()))
                                                      : answers_.end();
        Answer reply = found != answers_.end() ? found->second : Answer{404, "missing", false};
        if (reply.stall) {
            // Until the server stops and shuts the connection.
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
        } else {
            const std::string head =
                "HTTP/1.1 " + std::to_string(reply.status) +
                " Answer\r\nContent-Length: " + std::to_string(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n";
            const std::string whole = head + reply.body;
            std::size_t sent = 0;
            while (sent < whole.size()) {
                // One write may take only part of a large body, so the loop goes on from what was
                // sent.
                const ssize_t n = ::write(client, whole.data() + sent, whole.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        std::lock_guard hold(lock_);
        // The client is removed and closed under one lock, so the destructor can't shut down a
        // descriptor number that has already been closed and given to something else.
        std::erase(clients_, client);
        ::close(client);
    }

    std::map<std::string, Answer> answers_;
    int listening_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<int> clients_;
    std::vector<std::string> requests_;
    std::vector<std::thread> handlers_;
    std::thread thread_;
};

}  // namespace quillmere::update::testing
