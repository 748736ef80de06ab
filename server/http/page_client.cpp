// The listener's client as the page kit sees it, and the held answer (see page_client.h).
#include "http/page_client.h"

#include "listener/client.h"

std::string ListenerPageClient::Address() const {
    return client_.address();
}

void ListenerPageClient::Send(std::string bytes) {
    client_.send(std::move(bytes));
}

void ListenerPageClient::SendWithHead(std::string head, std::string body) {
    // Two texts in the queue before the first write, so that both leave in one.
    client_.send(std::move(head), std::move(body));
}

void ListenerPageClient::CloseConnection() {
    client_.closeConnection();
}

void ListenerPageClient::SendStream(std::function<std::string()> next) {
    client_.sendStream(std::move(next));
}

void HeldAnswer::Send(std::string bytes) {
    // As on a connection: nothing goes out after the close.
    if (!closed_) parts_.emplace_back(std::move(bytes));
}

void HeldAnswer::SendWithHead(std::string head, std::string body) {
    if (!closed_) parts_.emplace_back(HeadAndBody{std::move(head), std::move(body)});
}

void HeldAnswer::SendStream(std::function<std::string()> next) {
    if (!closed_) parts_.emplace_back(std::move(next));
}

void HeldAnswer::releaseTo(PageClient& client) {
    for (auto& part : parts_) {
        if (auto* piece = std::get_if<std::string>(&part))
            client.Send(std::move(*piece));
        else if (auto* answer = std::get_if<HeadAndBody>(&part))
            client.SendWithHead(std::move(answer->head), std::move(answer->body));
        else
            client.SendStream(std::move(std::get<std::function<std::string()>>(part)));
    }
    parts_.clear();
    if (closed_) client.CloseConnection();
}
