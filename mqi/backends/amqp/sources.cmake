# The broker backend of mqi, over rabbitmq-c (Debian librabbitmq-dev).
pkg_check_modules(RABBITMQ REQUIRED IMPORTED_TARGET GLOBAL librabbitmq)
list(APPEND mqi_sources
  backends/amqp/address.cpp
  backends/amqp/backend.cpp
  backends/amqp/catalogue.cpp
  backends/amqp/catalogue_queue.cpp
  backends/amqp/link.cpp
  backends/amqp/properties.cpp
  backends/amqp/session.cpp)
list(APPEND mqi_private_links PkgConfig::RABBITMQ)
list(APPEND mqi_pc_private -lrabbitmq)
