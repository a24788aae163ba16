// Replaced as the transport lands.
