#pragma once
// Resource ids shared by resources.rc and the code that loads them.
#define IDI_VELQUIN 1
#define IDR_LOGO_PNG 102      /* the 512 x 512 logo */
