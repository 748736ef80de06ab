// The listener's client as the page kit sees it (see page_client.h).
#include "http/page_client.h"

#include "listener/client.h"

std::string ListenerPageClient::Address() const {
    return client_.address();
}

void ListenerPageClient::Send(std::string_view bytes) {
    client_.send(bytes);
}

void ListenerPageClient::CloseConnection() {
    client_.closeConnection();
}

void ListenerPageClient::SendStream(std::function<std::string()> next) {
    client_.sendStream(std::move(next));
}
