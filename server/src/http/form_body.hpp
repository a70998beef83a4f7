#pragma once
// A Beast body that reads a multipart/form-data request through a MultipartSpool, so that an
// upload goes to disk as it arrives instead of into memory. Set `folder` (and, if wanted,
// `limits`) on the body before the read; the boundary comes from the request's Content-Type.
// A malformed form does not end the read: the rest of the body is taken and dropped, and the
// handler sees a form that is not ok().
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <filesystem>
#include <memory>

#include "http/multipart_spool.hpp"

namespace kvor::http {

struct FormBody {
  struct value_type {
    std::filesystem::path folder;
    FormLimits limits;
    std::shared_ptr<MultipartSpool> form;  // made when the body starts
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>& header, value_type& body)
        : body_(body), boundary_(multipart_boundary(header[boost::beast::http::field::content_type]).value_or("")) {}

    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) {
      ec = {};
      body_.form = std::make_shared<MultipartSpool>(boundary_, body_.folder, body_.limits);
      if (boundary_.empty()) body_.form->finish();  // never a form: refused by the handler
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (const auto b : boost::beast::buffers_range_ref(buffers)) {
        body_.form->feed({static_cast<const char*>(b.data()), b.size()});
        taken += b.size();
      }
      return taken;
    }

    void finish(boost::beast::error_code& ec) {
      ec = {};
      body_.form->finish();
    }

   private:
    value_type& body_;
    std::string boundary_;
  };
};

}  // namespace kvor::http
