#include "ui/owl_main.h"

#include "ui/switches.h"
#include "ui/tarvix_app.h"

int OwlMain(int argc, char* argv[]) {
  // On Linux a missing disk or an unopenable file never raises a box, and the message queue has
  // no fixed size, so the error mode and the queue size need no setting here.
  ReadSwitches(argc, argv);
  RTarvixApp application;
  return application.Run();
}
