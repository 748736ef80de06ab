// BVSServer: the in/out board's HTTP server. Run by the service manager it is the service
// BVSWebServer; run by hand it behaves the same in the foreground until SIGTERM or SIGINT.
// "-install" and "-uninstall" register and remove the service.
#include "service/startup.h"

int main(int argc, char** argv) {
    return Main(argc, argv);
}
