// A folder the layer order does not name: the check must name the folder.
#pragma once
