// Form1's start-up and the chain joiner.
#include "app/form1.h"

bool Form1::Form_Load(const QString& argument) {
  Q_UNUSED(argument);
  area->setText(Dir1->path() + u"/"_qs);
  return true;
}

void Form1::ketugou() {}
