// Form1's plugins: the catalogue fill, the tool tip and the launch.
#include "app/form1.h"

void Form1::plugin() {}

void Form1::plg_Click() {}

void Form1::Command2_Click() {}
