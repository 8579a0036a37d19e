#pragma once
// The directory session and the directory data model.
#include "ldap/Model.h"
#include "ldap/Session.h"
