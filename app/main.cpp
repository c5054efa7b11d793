// The program's entry point and its one application object.
#include "app/kelvoran_app.h"

CKelvoranApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
